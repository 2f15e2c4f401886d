// The sound group's interface.
#pragma once

namespace vantrel {

class TVantrelFMODSoundGroup;
using IVantrelFMODSoundGroup = TVantrelFMODSoundGroup;

}  // namespace vantrel
