list(APPEND ZELMAR_CORE_SOURCES
    shared/MyFunc.h shared/MyFunc.cpp
)
list(APPEND ZELMAR_GUI_SOURCES
    shared/Dialogs.h shared/Dialogs.cpp
    shared/Placement.h shared/Placement.cpp
    shared/Accessibility.h shared/Accessibility.cpp
    shared/AccentRows.h
)
list(APPEND ZELMAR_CORE_SOURCES
    shared/FileVersion.cpp
)
list(APPEND ZELMAR_CORE_SOURCES
    shared/Settings.h shared/Settings.cpp
)
list(APPEND ZELMAR_CORE_SOURCES
    shared/Guide.h shared/Guide.cpp
)
