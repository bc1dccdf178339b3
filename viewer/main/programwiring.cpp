#include "main/programwiring.h"

#include "gl_hubs/jsonhubs.h"
#include "handler/hooktablereport.h"
#include "handler/viewwiring.h"
#include "main/mymessageboxinotherthread.h"

void installProgramServices() {
    MyMessageBoxInOtherThread::install();
    jsonHubs::getInstance();  // installs the mesh object's hooks of the hub
    installViewServices();
    logEmptyHookMembers();
}
