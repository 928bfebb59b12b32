# Warnings for the project's own sources only; the framework's modules keep their own settings.
function(krel_enable_warnings)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra;-Wshadow;-Wno-missing-field-initializers")
endfunction()
