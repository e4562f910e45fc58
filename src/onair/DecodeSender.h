#pragma once

#include <QString>
#include <QStringView>

// The station that sent an FT8/FT4 message, as the decoding program shows
// it: "CQ DX K1ABC FN42" and "W1AW K1ABC -12" are sent by K1ABC, a hashed
// "<K1ABC/7>" by K1ABC/7 (without the brackets), a fox's
// "W1AW RR73; K2XYZ <KH1/KH7Z> -12" by KH1/KH7Z, RTTY Roundup's
// "TU; KA0DEF K1ABC R 569 MA" by K1ABC. Empty for free text,
// telemetry and an unresolved hash "<...>".
QString DecodeSender(QStringView message);
