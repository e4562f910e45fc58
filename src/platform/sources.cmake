list(APPEND ZELMAR_CORE_SOURCES
    platform/Error.h platform/Error.cpp
    platform/Ascii.h
    platform/ByteScan.h
    platform/SizeText.h
    platform/AtomicFile.h platform/AtomicFile.cpp
    platform/BackgroundTask.h platform/BackgroundTask.cpp
)
list(APPEND ZELMAR_CORE_SOURCES
    platform/ExecutableSection.h platform/ExecutableSection.cpp
    platform/VersionResource.h platform/VersionResource.cpp
)
list(APPEND ZELMAR_CORE_SOURCES
    platform/AnsiCodePage.h platform/AnsiCodePage.cpp
    platform/TextLines.h platform/TextLines.cpp
    platform/ZipExtract.h platform/ZipExtract.cpp
)
list(APPEND ZELMAR_CORE_SOURCES
    platform/IniFile.h platform/IniFile.cpp
)
list(APPEND ZELMAR_GUI_SOURCES
    platform/ThemeManager.h platform/ThemeManager.cpp
)
