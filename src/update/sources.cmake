list(APPEND ZELMAR_CORE_SOURCES
    update/MasterImport.h update/MasterImport.cpp
    update/UpdateSequence.h update/UpdateSequence.cpp
    update/RosterValidators.h update/RosterValidators.cpp
)
list(APPEND ZELMAR_CORE_SOURCES
    platform/Ping.h platform/Ping.cpp
    platform/ReportedError.h
    update/ClubServer.h update/ClubServer.cpp
    update/DownloadWorker.h update/DownloadWorker.cpp
    update/HttpResponse.h update/HttpResponse.cpp
)
list(APPEND ZELMAR_GUI_SOURCES
    update/FileDownload.h update/FileDownload.cpp
)
