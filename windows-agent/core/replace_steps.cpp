#include "core/replace_steps.hpp"

#include <algorithm>

namespace kelvora::replacing {

namespace {

// Windows' error codes, by their documented values (winerror.h).
constexpr unsigned long errorInvalidFunction = 1;
constexpr unsigned long errorAccessDenied = 5;
constexpr unsigned long errorSharingViolation = 32;
constexpr unsigned long errorLockViolation = 33;
constexpr unsigned long errorNotSupported = 50;
constexpr unsigned long errorInvalidParameter = 87;
constexpr unsigned long errorCallNotImplemented = 120;
constexpr unsigned long errorInvalidLevel = 124;
constexpr unsigned long errorFileSystemLimitation = 665;

} // namespace

Refusal refusalOf(unsigned long systemCode) {
    switch (systemCode) {
    // An information class that Windows before 10 version 1607 and Wine do not know, or
    // a volume that cannot rename this way (FAT32 answers with an invalid parameter,
    // exFAT with not supported or a file-system limitation).
    case errorInvalidFunction:
    case errorNotSupported:
    case errorInvalidParameter:
    case errorCallNotImplemented:
    case errorInvalidLevel:
    case errorFileSystemLimitation:
        return Refusal::unsupported;
    // Someone has the file open in a way that refuses the rename: any holder at all for
    // the classic rename, a holder that does not share delete for the POSIX one.
    case errorAccessDenied:
    case errorSharingViolation:
    case errorLockViolation:
        return Refusal::busy;
    default:
        return Refusal::final;
    }
}

unsigned waitBefore(unsigned retry) {
    return std::min(10u << std::min(retry, 5u), 200u);
}

std::optional<Step> nextStep(Way tried, Refusal refusal, unsigned waits, bool patient) {
    switch (refusal) {
    case Refusal::unsupported:
        // Nothing is lost by falling back at once: the classic rename keeps the same
        // promise of one step, only without getting past readers.
        if (tried == Way::posixRename) return Step{Way::classicMove, 0};
        return std::nullopt;
    case Refusal::busy:
        if (!patient || waits >= maxWaits) return std::nullopt;
        return Step{tried, waitBefore(waits)};
    case Refusal::final:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace kelvora::replacing
