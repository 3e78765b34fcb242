#pragma once

#include <QString>

namespace halvora {

// A tooltip that shows `text` exactly as written. Qt reads a tooltip as
// markup when it merely looks like markup, so names from the server ("<b>")
// are escaped inside an explicit rich-text wrapper.
QString plainToolTip(const QString& text);

}  // namespace halvora
