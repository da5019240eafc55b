#include "reference/byte_stream.h"

namespace trovek::reference {

bool ByteStream::take(char& byte) {
    if (putBack_) {
        putBack_ = false;
        byte = last_;
        return true;
    }
    if (failed_) return false;
    while (reader_.available().empty()) {
        if (!reader_.refill()) {
            failed_ = true;
            return false;
        }
    }
    last_ = reader_.available().front();
    reader_.consume(1);
    byte = last_;
    return true;
}

}  // namespace trovek::reference
