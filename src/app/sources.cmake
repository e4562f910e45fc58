list(APPEND ZELMAR_GUI_SOURCES
    app/Icons.h app/Icons.cpp
    app/Fonts.h app/Fonts.cpp
    app/Unit1.h app/Unit1.cpp app/Unit1Lookup.cpp
    app/Unit1Update.cpp
    app/Unit1Export.cpp
    app/Unit1Options.cpp
    app/Unit1About.cpp
    app/Unit1Suggest.cpp
    app/Unit1LogCheck.cpp
    app/Unit1OnAir.cpp
    app/Unit1Access.cpp
)
