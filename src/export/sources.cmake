list(APPEND ZELMAR_CORE_SOURCES
    export/ExportRecords.h export/ExportRecords.cpp
    export/ExportReader.h export/ExportReader.cpp
    export/CallHistory.h export/CallHistory.cpp
)
list(APPEND ZELMAR_GUI_SOURCES
    export/ViewerGridModel.h export/ViewerGridModel.cpp
    export/Unit2.h export/Unit2.cpp
    export/CallHistoryExport.h export/CallHistoryExport.cpp
)
