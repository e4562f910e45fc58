list(APPEND ZELMAR_CORE_SOURCES
    about/VersionData.h about/VersionData.cpp
    about/OsNames.h about/OsNames.cpp
)
list(APPEND ZELMAR_GUI_SOURCES
    about/About.h about/About.cpp
)
