list(APPEND ZELMAR_CORE_SOURCES
    update/MasterImport.h update/MasterImport.cpp
    update/UpdateSequence.h update/UpdateSequence.cpp
)
list(APPEND ZELMAR_CORE_SOURCES
    platform/Ping.h platform/Ping.cpp
    platform/ReportedError.h
    update/ClubServer.h update/ClubServer.cpp
)
# The parts that need Qt Network: the download.
list(APPEND ZELMAR_NET_SOURCES
    update/DownloadWorker.h update/DownloadWorker.cpp
    update/HttpResponse.h update/HttpResponse.cpp
)
list(APPEND ZELMAR_GUI_SOURCES
    update/FileDownload.h update/FileDownload.cpp
)
