list(APPEND ZELMAR_CORE_SOURCES
    onair/WsjtxMessages.h onair/WsjtxMessages.cpp
    onair/DecodeSender.h onair/DecodeSender.cpp
    onair/SpotLine.h onair/SpotLine.cpp
    onair/TelnetLines.h onair/TelnetLines.cpp
)
