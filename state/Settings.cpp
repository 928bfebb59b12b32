#include "Settings.h"

#include "UserLanguage.h"

#include <atomic>

namespace krel
{
using namespace juce;

namespace
{
    constexpr const char* languageKey = "lang";
    constexpr const char* tipsKey = "tips";

    // -1 until read from the file, then 0 or 1; shared by every instance in the process.
    std::atomic<int> cachedEnglish { -1 };
    std::atomic<int> cachedTips { -1 };

    int readFlag (const char* key, int fallback)
    {
        return openSettingsFile()->getIntValue (key, fallback) != 0 ? 1 : 0;
    }

    void writeFlag (std::atomic<int>& cache, const char* key, bool value)
    {
        // The cache first: the choice holds for this process even when the file cannot be written.
        cache.store (value ? 1 : 0);

        auto file = openSettingsFile();
        file->setValue (key, value ? 1 : 0);
        file->saveIfNeeded();
    }
}

File getSettingsFile()
{
    return File::getSpecialLocation (File::userApplicationDataDirectory)
        .getChildFile ("Tessavar")
        .getChildFile ("Krel.settings");
}

std::unique_ptr<PropertiesFile> openSettingsFile()
{
    PropertiesFile::Options options;
    options.applicationName = "Krel";
    options.filenameSuffix = ".settings";
    options.folderName = "Tessavar";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = -1;     // saved explicitly after each change
    options.storageFormat = PropertiesFile::storeAsXML;

    // Given explicitly: from the options alone the framework would put it in the home folder.
    return std::make_unique<PropertiesFile> (getSettingsFile(), options);
}

bool isEnglish()
{
    if (cachedEnglish.load() < 0)
    {
        // The locale is looked at only until the choice is known.
        const int fallback = UserLanguage::isSpanish (UserLanguage::fromEnvironment()) ? 0 : 1;
        cachedEnglish.store (readFlag (languageKey, fallback));
    }

    return cachedEnglish.load() == 1;
}

void setEnglish (bool english)
{
    writeFlag (cachedEnglish, languageKey, english);
}

bool areTipsEnabled()
{
    if (cachedTips.load() < 0)
        cachedTips.store (readFlag (tipsKey, 1));

    return cachedTips.load() == 1;
}

void setTipsEnabled (bool enabled)
{
    writeFlag (cachedTips, tipsKey, enabled);
}

void forgetCachedSettings()
{
    cachedEnglish.store (-1);
    cachedTips.store (-1);
}
} // namespace krel
