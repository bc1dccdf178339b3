#include "programwiring.h"

#include "app/wiring/panelservices.h"
#include "core/records/jsonhubs.h"
#include "app/wiring/hooktablereport.h"
#include "app/wiring/viewwiring.h"
#include "mymessageboxinotherthread.h"
#include "core/memory/hugepagematallocator.h"

void installProgramServices() {
    HugePageMatAllocator::install();  // large images ask for huge pages before their first write
    MyMessageBoxInOtherThread::install();
    jsonHubs::getInstance();  // installs the mesh object's hooks of the hub
    installViewServices();
    installSkinAndSkullServices();
    logEmptyHookMembers();
}
