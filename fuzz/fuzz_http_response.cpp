// A server's answer read from any bytes, cut into pieces anywhere: the reader
// keeps no more of the head than its bound, hands on no more body than the
// answer's framing allows, and refuses with a message; it never crashes.
#include "FuzzSupport.h"

#include "update/HttpResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the size of the pieces the bytes arrive in.
    const qsizetype piece = qsizetype(data[0]) + 1;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    HttpResponse response;
    qint64 body = 0;
    try {
        for (qsizetype at = 0; at < bytes.size() && !response.complete();) {
            const QByteArrayView next = bytes.sliced(at, qMin(piece, bytes.size() - at));
            const qsizetype taken = response.feed(next, [&](QByteArrayView p) { body += p.size(); });
            fuzz::check(taken <= next.size(), "never takes more than given");
            fuzz::check(taken == next.size() || response.complete(), "stops early only when complete");
            at += next.size();
        }
        response.closed();
        fuzz::check(response.headBytes() <= HttpResponse::kMaxHeadBytes, "the head stays within its bound");
        fuzz::check(body == response.bodyBytes(), "every body byte is counted");
        if (response.contentLength() >= 0 && !response.chunked())
            fuzz::check(body <= response.contentLength(), "never more body than stated");
        fuzz::check(body <= bytes.size(), "no body from nowhere");
    } catch (const HttpResponseError &e) {
        fuzz::check(!e.message().isEmpty(), "a refusal says why");
    }
    return 0;
}
