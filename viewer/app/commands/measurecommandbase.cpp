#include "measurecommandbase.h"

#include "commandreports.h"
#include "render/passes/cliprender.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"

namespace measurecommand {
clipRender* clip() { return dynamic_cast<clipRender*>(getRenderHubs()->clipRenderer()); }
markRender* marks() {
    // The program's scene holds the renderer in a slot; a test's scene may hold it directly.
    if (markRender* r = getMarkRender()) return r;
    return dynamic_cast<markRender*>(getRenderHubs()->markRenderer());
}
void report(float value, bool isExtra) {
    if (const auto& measureValue = commandReports().measureValue) measureValue(value, isExtra);
}
}  // namespace measurecommand
