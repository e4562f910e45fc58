list(APPEND ZELMAR_CORE_SOURCES
    onair/WsjtxMessages.h onair/WsjtxMessages.cpp
    onair/DecodeSender.h onair/DecodeSender.cpp
    onair/SpotLine.h onair/SpotLine.cpp
    onair/NumberSet.h onair/NumberSet.cpp
    onair/TelnetLines.h onair/TelnetLines.cpp
    onair/WorkedTable.h onair/WorkedTable.cpp
    onair/WorkedLog.h onair/WorkedLog.cpp
    onair/LoggedContact.h onair/LoggedContact.cpp
)
# Sockets: Qt Network, which only the window and zelmar-update link.
list(APPEND ZELMAR_NET_SOURCES
    onair/OnAirHit.h
    onair/HitFilter.h onair/HitFilter.cpp
    onair/DecodeRate.h onair/DecodeRate.cpp
    onair/UdpListener.h onair/UdpListener.cpp
    onair/ClusterClient.h onair/ClusterClient.cpp
    onair/SpotFileReader.h onair/SpotFileReader.cpp
    onair/OnAirWatcher.h onair/OnAirWatcher.cpp
    onair/OnAirSettings.h onair/OnAirSettings.cpp
)
list(APPEND ZELMAR_GUI_SOURCES
    onair/OnAirModel.h onair/OnAirModel.cpp
    onair/OnAirSortModel.h onair/OnAirSortModel.cpp
    onair/OnAirWindow.h onair/OnAirWindow.cpp
    onair/DesktopNotifier.h onair/DesktopNotifier.cpp
    onair/OnAirSettingsDialog.h onair/OnAirSettingsDialog.cpp
    onair/OnAirLauncher.h onair/OnAirLauncher.cpp
)
