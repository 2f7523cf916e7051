// The windows speak German; the core and the tools write their messages in English,
// one line each, for the command line. GermanMessage gives such a line in German: the
// state reader's, the input reader's, the output writer's and the GIF encoder's, the
// system's error texts among them. The table maps each message by its text, the
// numbers and names in it carried over; a line the table does not know is shown as
// it is.
#pragma once

#include <QString>

#include <string_view>

namespace orvalis {

QString GermanMessage(std::string_view english);
QString GermanMessage(const QString& english);

}  // namespace orvalis
