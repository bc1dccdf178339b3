// Double-eyelid make-up (paint mode): one of 6 fold pictures drawn above the eyes of the
// chosen side. OK and Cancel also empty the undo stack. Below it, the erase mode that takes
// an existing fold off the texture (EyelidEraseBar).
import QtQuick 2.15
import UIBackend 1.0

MakeupPanel {
    sided: true
    pictureCount: 6
    iconPrefix: "qrc:/images/makeup/icon/L_"
    prepare: function (n, side) { AnaloguePlastic.doubleEyelidDeformateReady(n, side) }
    process: function () { AnaloguePlastic.doubleEyelidProcess() }
    save: function (keep) { AnaloguePlastic.isSaveDoubleEyelidImg(keep) }
    setAlpha: function (a) { AnaloguePlastic.setDoubleEyelidAlpha(a) }
    alpha: function () { return AnaloguePlastic.getDoubleEyelidAlpha() }
    extraFinish: function () { if (typeof UndoBackends !== "undefined") UndoBackends.clear() }

    extraHeight: eyelidErase.height + 20
    EyelidEraseBar {
        id: eyelidErase
        y: parent.height - height
    }
}
