list(APPEND ZELMAR_CORE_SOURCES
    lookup/Search.h lookup/Search.cpp
)
list(APPEND ZELMAR_CORE_SOURCES
    lookup/PickListModel.h lookup/PickListModel.cpp
)
list(APPEND ZELMAR_CORE_SOURCES
    lookup/CallsignIndex.h lookup/CallsignIndex.cpp
    lookup/Suggestions.h lookup/Suggestions.cpp
)
list(APPEND ZELMAR_GUI_SOURCES
    lookup/SuggestionPopup.h lookup/SuggestionPopup.cpp
)
