// libFuzzer target over the listener's reading of request bytes (TRequestParser, which
// TMsgListener::ServeConnection feeds with what arrives on a connection).
//
// The first input byte chooses how the rest is cut into pieces; the parser must reach the same
// outcome for any cutting, never take a byte beyond the request, and never make a field longer
// than four digits can count.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "transport/RequestParser.h"
#include "transport/WireFormat.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using lanchat::TRequestParser;
    if (size == 0) return 0;
    const std::size_t step = data[0] % 17;  // 0: pieces of exactly what the parser wants
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    TRequestParser whole;
    const std::size_t takenWhole = whole.Feed(bytes);

    TRequestParser pieces;
    std::size_t taken = 0;
    while (taken < bytes.size() && pieces.GetState() == TRequestParser::State::NeedMore) {
        const std::size_t want = step == 0 ? pieces.Wanted() : step;
        check(want > 0);
        const std::string_view piece = bytes.substr(taken, want);
        const std::size_t t = pieces.Feed(piece);
        check(t <= piece.size());
        check(t == piece.size() || pieces.GetState() != TRequestParser::State::NeedMore);
        taken += t;
    }

    check(pieces.GetState() == whole.GetState());
    check(taken == takenWhole);
    check(pieces.From() == whole.From() && pieces.Text() == whole.Text());
    check(whole.From().size() <= lanchat::wire::kMaxFieldSize);
    check(whole.Text().size() <= lanchat::wire::kMaxFieldSize);
    switch (whole.GetState()) {
        case TRequestParser::State::Complete:
            check(takenWhole ==
                  2 * lanchat::wire::kLengthWidth + whole.From().size() + whole.Text().size());
            check(whole.Wanted() == 0);
            check(whole.Feed(bytes) == 0);
            break;
        case TRequestParser::State::NeedMore:
            check(takenWhole == bytes.size());
            check(whole.Wanted() > 0);
            break;
        case TRequestParser::State::Malformed:
            check(takenWhole <= bytes.size());
            break;
    }
    return 0;
}
