#include "component/uZErezav.Status.h"

#include <utility>

std::optional<TStatusType> TStatusMachine::After(TStatusType current, TTypeHeader header) {
    using H = TTypeHeader;
    using S = TStatusType;
    static const std::pair<H, S> kTo[] = {
        {H::Th_Abort, S::Server_Disconnected},
        {H::Th_Disconnecting, S::Server_Disconnecting},
        {H::Th_Connecting, S::Server_Connecting},
        {H::Th_ConnectingNoPhone, S::Server_ConnectingNoPhone},
        {H::Th_Destroy, S::Inject_Destroy},
        {H::Th_Destroying, S::Inject_Destroying},
        {H::Th_ConnectedDown, S::Server_ConnectedDown},
        {H::Th_Initialized, S::Inject_Initialized},
    };
    for (const auto& [h, s] : kTo)
        if (h == header) return s;
    // A second "connected" changes nothing; "disconnected" ends a connection, and nothing else
    // (logged in, or still connecting, the page's word does not undo that).
    if (header == H::Th_Connected && current != S::Server_Connected) return S::Server_Connected;
    if (header == H::Th_Disconnected && current == S::Server_Connected)
        return S::Server_Disconnected;
    return std::nullopt;
}
