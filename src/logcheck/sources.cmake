list(APPEND ZELMAR_CORE_SOURCES
    logcheck/LogReader.h logcheck/LogReader.cpp
    logcheck/LogCheck.h logcheck/LogCheck.cpp
)
list(APPEND ZELMAR_GUI_SOURCES
    logcheck/LogCheckModel.h logcheck/LogCheckModel.cpp
    logcheck/LogCheckWindow.h logcheck/LogCheckWindow.cpp
    logcheck/LogCheckLauncher.h logcheck/LogCheckLauncher.cpp
)
