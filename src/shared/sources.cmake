list(APPEND ZELMAR_CORE_SOURCES
    shared/MyFunc.h shared/MyFunc.cpp
)
list(APPEND ZELMAR_GUI_SOURCES
    shared/Dialogs.h shared/Dialogs.cpp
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
