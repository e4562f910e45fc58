list(APPEND ZELMAR_CORE_SOURCES
    update/MasterImport.h update/MasterImport.cpp
    update/UpdateSequence.h update/UpdateSequence.cpp
    update/RosterValidators.h update/RosterValidators.cpp
)
list(APPEND ZELMAR_CORE_SOURCES
    platform/Ping.h platform/Ping.cpp
    platform/ReportedError.h
    update/ClubServer.h update/ClubServer.cpp
)
# HTTP parsing needs only Qt Core (the fuzz targets use it alone).
list(APPEND ZELMAR_CORE_SOURCES
    update/HttpResponse.h update/HttpResponse.cpp
)
# The one part that needs Qt Network: the HTTPS requests (the download and
# the check for a newer roster share one request path).
list(APPEND ZELMAR_NET_SOURCES
    update/DownloadWorker.h update/DownloadWorker.cpp
    update/HttpsGet.h update/HttpsGet.cpp
    update/HttpsRequest.h update/HttpsRequest.cpp
    update/RosterCheck.h update/RosterCheck.cpp
)
list(APPEND ZELMAR_GUI_SOURCES
    update/FileDownload.h update/FileDownload.cpp
    update/RosterCheckNotice.h update/RosterCheckNotice.cpp
)
