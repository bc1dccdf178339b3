#include "main/programwiring.h"

#include "backends/panelservices.h"
#include "gl_hubs/jsonhubs.h"
#include "handler/hooktablereport.h"
#include "handler/viewwiring.h"
#include "main/mymessageboxinotherthread.h"
#include "viewer/common/hugepagematallocator.h"

void installProgramServices() {
    HugePageMatAllocator::install();  // large images ask for huge pages before their first write
    MyMessageBoxInOtherThread::install();
    jsonHubs::getInstance();  // installs the mesh object's hooks of the hub
    installViewServices();
    installSkinAndSkullServices();
    logEmptyHookMembers();
}
