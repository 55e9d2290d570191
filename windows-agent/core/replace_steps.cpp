#include "core/replace_steps.hpp"

#include <algorithm>

namespace kelvora::replacing {

Refusal refusalOf(WindowsError error) {
    switch (error) {
    // Someone has the file open in a way that refuses the rename: any holder at all for
    // the classic rename, a holder that does not share delete for the POSIX one.
    case WindowsError::AccessDenied:
    case WindowsError::SharingViolation:
    case WindowsError::LockViolation:
        return Refusal::Busy;
    default:
        break;
    }
    // Where the POSIX rename does not exist, each system says so in its own words: an
    // invalid parameter (FAT32, Windows before posixRenameFirstBuild, Wine), not supported or a
    // file-system limitation (exFAT), an invalid function, name or path (network
    // redirectors, filter drivers). No list of them can be whole, so none is kept.
    return Refusal::Other;
}

unsigned waitBefore(unsigned retry) {
    return std::min(10u << std::min(retry, 5u), 200u);
}

std::optional<Step> nextStep(Way tried, Refusal refusal, unsigned waits) {
    switch (refusal) {
    case Refusal::Busy:
        if (waits >= maxWaits) return std::nullopt;
        return Step{tried, waitBefore(waits)};
    case Refusal::Other:
        // Nothing is lost by falling back at once: the classic rename keeps the same
        // promise of one step, only without getting past readers. Its own refusal is
        // the last word.
        if (tried == Way::PosixRename) return Step{Way::ClassicMove, 0};
        return std::nullopt;
    }
    return std::nullopt;
}

Opened openingOf(WindowsError error) {
    switch (error) {
    case WindowsError::Success:
        return Opened::Free;
    case WindowsError::SharingViolation:
        return Opened::Held;
    case WindowsError::FileNotFound:
    case WindowsError::PathNotFound:
        return Opened::Missing;
    default:
        return Opened::Refused;
    }
}

Remedy remedyFor(Opened source, Opened target, bool targetMayMoveAside) {
    if (source == Opened::Held || target == Opened::Held) return Remedy::Wait;
    // A new file that cannot even be opened to be renamed (gone, or refused for a reason
    // that no wait changes), or a target refused so (a folder, no right to delete it).
    if (source != Opened::Free || target == Opened::Refused) return Remedy::GiveUp;
    // Whoever held it has let go between the rename and this look: try again.
    if (target == Opened::Missing) return Remedy::Wait;
    return targetMayMoveAside ? Remedy::MoveAside : Remedy::Wait;
}

} // namespace kelvora::replacing
