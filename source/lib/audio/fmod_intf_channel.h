// The channel's interface.
#pragma once

namespace vantrel {

class TVantrelFMODChannel;
using IVantrelFMODChannel = TVantrelFMODChannel;

}  // namespace vantrel
