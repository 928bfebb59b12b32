/*
 * Tests the user settings read and written through Settings: the language and tips flags, where
 * their file lives, how the locale picks the defaults, and how the cache and the file interact.
 * Each test builds a SettingsEnvironment, which sets the locale variables, points HOME at a
 * temporary folder and drops the cached settings, so every test starts from an empty folder and a
 * fresh read. Files are written by hand as the framework's properties XML, and stored values are
 * read back straight from the file.
 */
#include "StateTestSupport.h"
#include "state/Settings.h"
#include "state/UserLanguage.h"

namespace krel
{
using namespace juce;
using namespace StateTest;

namespace
{
    // HOME in a temporary folder and the locale chosen by the test.
    struct SettingsEnvironment
    {
        // LC_ALL takes the test's locale, and LC_MESSAGES and LANG are removed. Members are built
        // in declaration order, so the variables are set before home, and the cache is dropped
        // again once everything is in place.
        explicit SettingsEnvironment (const char* locale)
            : lcAll ("LC_ALL", locale), lcMessages ("LC_MESSAGES", nullptr), lang ("LANG", nullptr)
        {
            forgetCachedSettings();
        }

        ScopedEnvironmentVariable lcAll, lcMessages, lang;
        ScopedTemporaryHome home;

        File file() const { return home.path().getChildFile (".config/Tessavar/Krel.settings"); }

        // The value stored for a key, as the framework's properties file writes it.
        String storedValue (const String& key) const
        {
            // The markers "<no file>" and "<absent>" tell an unreadable file apart from a missing
            // key; neither marker can be confused with a stored 0 or 1.
            const auto xml = parseXML (file());
            if (xml == nullptr)
                return "<no file>";
            if (auto* e = xml->getChildByAttribute ("name", key))
                return e->getStringAttribute ("val");
            return "<absent>";
        }

        void write (const String& text) const
        {
            // The folder is created first, because the temporary home starts empty.
            file().getParentDirectory().createDirectory();
            file().replaceWithText (text);
        }
    };

    String propertiesXml (std::initializer_list<std::pair<const char*, const char*>> values)
    {
        // Names and values are inserted without escaping, so callers must pass plain text.
        String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n";
        for (const auto& [name, value] : values)
            xml << "  <VALUE name=\"" << name << "\" val=\"" << value << "\"/>\n";
        return xml + "</PROPERTIES>\n";
    }
}

TEST (Settings, LanguageFromLocaleVariables)
{
    struct Case { const char* lcAll; const char* lcMessages; const char* lang; const char* language; bool spanish; };
    // LC_ALL wins over LC_MESSAGES, which wins over LANG, and empty variables are skipped; the
    // language is the part before the underscore. C, POSIX, C.UTF-8 and no locale at all give
    // "en". Case is kept ("ES_es" gives "ES"), yet isSpanish still accepts it.
    const Case cases[] {
        { "", "", "", "en", false },
        { "", "", "es_ES.UTF-8", "es", true },
        { "", "es_MX", "en_US.UTF-8", "es", true },
        { "de_DE@euro", "es_ES", "es_ES", "de", false },
        { "C", "", "es_ES.UTF-8", "en", false },
        { "POSIX", "", "", "en", false },
        { "C.UTF-8", "", "", "en", false },
        { "ES_es", "", "", "ES", true },
        { "es", "", "", "es", true },
        { "", "", "en_GB", "en", false },
    };

    for (const auto& c : cases)
    {
        const auto language = UserLanguage::fromLocaleVariables (c.lcAll, c.lcMessages, c.lang);
        EXPECT_EQ (String (c.language), language) << c.lcAll << "|" << c.lcMessages << "|" << c.lang;
        EXPECT_EQ (c.spanish, UserLanguage::isSpanish (language)) << c.language;
    }
}

TEST (Settings, SettingsFileIsInTheApplicationDataFolder)
{
    SettingsEnvironment env ("en_US");
    EXPECT_EQ (env.file(), getSettingsFile());
    EXPECT_EQ (env.file(), openSettingsFile()->getFile());
}

TEST (Settings, DefaultsFollowTheLocaleWhenThereIsNoFile)
{
    struct Case { const char* locale; bool english; };
    // Only the Spanish locale makes the default language Spanish. Tips default to on, and reading
    // the settings does not create the file.
    for (auto c : { Case { "es_ES.UTF-8", false }, Case { "en_US.UTF-8", true }, Case { "fr_FR", true }, Case { "C", true } })
    {
        SettingsEnvironment env (c.locale);
        EXPECT_EQ (c.english, isEnglish()) << c.locale;
        EXPECT_TRUE (areTipsEnabled()) << c.locale;
        EXPECT_FALSE (env.file().exists()) << c.locale;
    }
}

TEST (Settings, StoredValuesWinOverTheLocale)
{
    struct Case { const char* locale; const char* lang; const char* tips; bool english; bool tipsOn; };
    // lang holds 1 for English and 0 otherwise, and a stored value wins over the locale in both
    // directions.
    const Case cases[] {
        { "en_US", "0", "1", false, true },
        { "es_ES", "1", "0", true, false },
        { "en_US", "abc", "7", false, true },     // not a number reads as 0; any non-zero is on
    };

    for (const auto& c : cases)
    {
        SettingsEnvironment env (c.locale);
        env.write (propertiesXml ({ { "lang", c.lang }, { "tips", c.tips } }));
        EXPECT_EQ (c.english, isEnglish()) << c.locale << " " << c.lang;
        EXPECT_EQ (c.tipsOn, areTipsEnabled()) << c.tips;
    }
}

TEST (Settings, EachChangeIsWrittenAtOnceKeepingOtherKeys)
{
    SettingsEnvironment env ("en_US");
    env.write (propertiesXml ({ { "other", "kept" } }));

    // Each setter writes the file at once, and a key the setters do not know, such as other,
    // survives the rewrite.
    setTipsEnabled (false);
    EXPECT_EQ (String ("0"), env.storedValue ("tips"));
    EXPECT_EQ (String ("kept"), env.storedValue ("other"));

    const bool first = isEnglish();
    // Toggling twice returns to the starting language, and the stored lang follows it: 1 for
    // English, 0 otherwise.
    setEnglish (! first);
    setEnglish (! isEnglish());
    EXPECT_EQ (first, isEnglish());
    EXPECT_EQ (String (first ? "1" : "0"), env.storedValue ("lang"));
    EXPECT_EQ (String ("0"), env.storedValue ("tips"));
    EXPECT_EQ (String ("kept"), env.storedValue ("other"));

    // As after a restart of the host.
    forgetCachedSettings();
    // With the cache dropped, tips are read from the file and are still off.
    EXPECT_FALSE (areTipsEnabled());
}

TEST (Settings, UnparsableFileReadsAsEmptyAndIsReplacedOnWrite)
{
    SettingsEnvironment env ("es_ES");
    // The file is cut off in the middle of a tag, so it fails to parse; its lang of 1 is ignored,
    // and the Spanish locale decides.
    env.write ("<PROPERTIES><VALUE name=\"lang\" val=\"1\"");

    EXPECT_FALSE (isEnglish());
    EXPECT_TRUE (areTipsEnabled());

    setTipsEnabled (false);
    const auto xml = parseXML (env.file());
    ASSERT_NE (nullptr, xml);
    // The write replaces the broken file with one that holds only the tips key.
    EXPECT_EQ (1, xml->getNumChildElements());
    EXPECT_EQ (String ("0"), env.storedValue ("tips"));
}

TEST (Settings, CacheAnswersAfterTheFileIsDeleted)
{
    SettingsEnvironment env ("en_US");
    setEnglish (false);
    setTipsEnabled (false);
    ASSERT_TRUE (env.file().deleteFile());

    // The values set before the deletion are still answered from memory.
    EXPECT_FALSE (isEnglish());
    EXPECT_FALSE (areTipsEnabled());

    // The next write creates the file again, with the key written.
    setTipsEnabled (true);
    // The recreated file holds only the key just written; the language choice stays in memory but
    // is not written back.
    EXPECT_EQ (String ("1"), env.storedValue ("tips"));
    EXPECT_EQ (String ("<absent>"), env.storedValue ("lang"));
    EXPECT_FALSE (isEnglish());
}

TEST (Settings, ChoiceHoldsWhenTheFileCannotBeWritten)
{
    SettingsEnvironment env ("en_US");
    // The settings folder is a regular file, so nothing can be written below it.
    env.home.path().getChildFile (".config").replaceWithText ("not a folder");

    // The folder cannot be created under a regular file, yet the choice holds in memory and no
    // settings file appears.
    setEnglish (false);
    EXPECT_FALSE (isEnglish());
    EXPECT_FALSE (env.file().exists());
}
} // namespace krel
