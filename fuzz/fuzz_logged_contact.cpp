// One UDP datagram that may log a contact (QSO Logged or Logged ADIF): the
// reader refuses it or gives contacts with a call, a band in lower case (or
// none) and a calendar date (or none).
#include "FuzzSupport.h"

#include "onair/LoggedContact.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const LoggedContact &c : ReadLoggedContacts(bytes)) {
        fuzz::check(!c.call.isEmpty(), "a logged contact has a call");
        fuzz::check(c.band == c.band.toLower(), "a band is in lower case, as the worked state looks it up");
        const std::uint32_t day = c.date % 100, month = c.date / 100 % 100;
        fuzz::check(c.date == 0 || (day >= 1 && day <= 31 && month >= 1 && month <= 12 && c.date < 100000000),
                    "a logged date is a calendar date or none");
    }
    return 0;
}
