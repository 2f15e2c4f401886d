// The channel group's interface.
#pragma once

namespace vantrel {

class TVantrelFMODChannelGroup;
using IVantrelFMODChannelGroup = TVantrelFMODChannelGroup;

}  // namespace vantrel
