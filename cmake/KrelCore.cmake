# krel_core: the one static library that holds all product code and compiles the JUCE modules once.
# It is also the plug-in's shared-code target, so the VST3, LV2 and Standalone wrappers compile only
# their own entry code and link it; tests, benchmarks and tools link it the same way.

if(WIN32)
    set(krel_formats VST3)  # Windows ships the plug-ins only
else()
    set(krel_formats VST3 LV2 Standalone)
endif()
if(KREL_AAX_SDK_PATH AND (WIN32 OR APPLE))
    juce_set_aax_sdk_path("${KREL_AAX_SDK_PATH}")
    list(APPEND krel_formats AAX)
endif()

juce_add_plugin(krel_core
    PRODUCT_NAME "Krel"
    COMPANY_NAME "Tessavar"
    BUNDLE_ID "com.tessavar.krel"
    PLUGIN_MANUFACTURER_CODE Tsvr
    PLUGIN_CODE Krel
    VERSION ${Krel_VERSION}
    FORMATS ${krel_formats}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Fx
    LV2URI "urn:tessavar:krel"
    AAX_IDENTIFIER com.tessavar.krel
    AAX_CATEGORY 0
    COPY_PLUGIN_AFTER_BUILD FALSE)

if(TARGET krel_core_Standalone)
    # Our own main() answers --version before the framework's Standalone app starts.
    target_sources(krel_core_Standalone PRIVATE "${PROJECT_SOURCE_DIR}/standalone/StandaloneMain.cpp")
    target_compile_definitions(krel_core_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_ENTRYPOINT=1)
endif()

if(TARGET krel_core_LV2)
    # The framework's LV2 description (JUCE 7.0.5) gives choice parameters plain ranges but normalised
    # scale points, so hosts offering the labels would send wrong values; the script puts the points
    # in the range's units after the framework has written the file.
    find_package(Python3 COMPONENTS Interpreter)
    if(Python3_Interpreter_FOUND)
        add_custom_command(TARGET krel_core_LV2 POST_BUILD
            COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/cmake/scripts/fix_lv2_scale_points.py"
                    "$<TARGET_FILE_DIR:krel_core_LV2>/dsp.ttl"
            VERBATIM)
    else()
        message(WARNING "python3 not found: Krel.lv2 keeps the framework's normalised scale points")
    endif()
endif()

file(GLOB krel_sources CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/plugin/*.cpp"
    "${PROJECT_SOURCE_DIR}/state/*.cpp"
    "${PROJECT_SOURCE_DIR}/components/*.cpp"
    "${PROJECT_SOURCE_DIR}/editor/*.cpp")
target_sources(krel_core PRIVATE ${krel_sources})
krel_enable_warnings(${krel_sources})

if(EXISTS "${PROJECT_SOURCE_DIR}/resources/emblema_pequeno.svg")
    juce_add_binary_data(krel_resources
        HEADER_NAME KrelBinaryData.h
        NAMESPACE KrelBinaryData
        SOURCES "${PROJECT_SOURCE_DIR}/resources/emblema_pequeno.svg")
    set_target_properties(krel_resources PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
    target_link_libraries(krel_core PRIVATE krel_resources)
    target_include_directories(krel_core INTERFACE $<TARGET_PROPERTY:krel_resources,INTERFACE_INCLUDE_DIRECTORIES>)
endif()

target_include_directories(krel_core PUBLIC "${PROJECT_SOURCE_DIR}")

target_compile_definitions(krel_core
    PUBLIC
        # The LV2 wrapper of this JUCE reports its own default URI unless the code sees the same one.
        "JucePlugin_LV2URI=\"urn:tessavar:krel\""
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_MODAL_LOOPS_PERMITTED=1  # tests and tools pump the message loop; the product runs none
        JUCE_STRICT_REFCOUNTEDPOINTER=1)

if(WIN32)
    # Static image libraries cross-built from Debian's sources; no codec libraries there.
    target_compile_definitions(krel_core PUBLIC JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0)
endif()

target_link_libraries(krel_core
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_formats
        juce::juce_dsp
        juce::juce_gui_extra
        $<$<TARGET_EXISTS:PkgConfig::KREL_CODECS>:PkgConfig::KREL_CODECS>
        PkgConfig::KREL_IMAGES
    PUBLIC
        krel_dsp
        juce::juce_recommended_config_flags)

if(KREL_SANITIZE STREQUAL "address")
    # The framework's FLAC reader shifts negative samples left (undefined before C++20, and what
    # every compiler here does is what it means); UBSan would stop each test that reads the songs.
    set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_formats/juce_audio_formats.cpp"
                                PROPERTIES COMPILE_OPTIONS "-fno-sanitize=shift-base")
endif()

# Tests, tools and benchmarks see the modules' headers and definitions without compiling them again.
target_include_directories(krel_core INTERFACE $<TARGET_PROPERTY:krel_core,INCLUDE_DIRECTORIES>)
target_compile_definitions(krel_core INTERFACE $<TARGET_PROPERTY:krel_core,COMPILE_DEFINITIONS>)

set_target_properties(krel_core PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
