// What the three parameters mean, as tooltips on their scroll bars and labels.
#pragma once

namespace orvalis {

class TMovePlate;

void SetParameterToolTips(TMovePlate& window);

}  // namespace orvalis
