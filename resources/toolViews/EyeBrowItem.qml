// Eyebrow make-up: one of 20 brow pictures painted over the brows of the chosen side.
import QtQuick 2.15
import UIBackend 1.0

MakeupPanel {
    sided: true
    pictureCount: 20
    iconPrefix: "qrc:/images/makeup/eyebrow/L_"
    prepare: function (n, side) { AnaloguePlastic.eyebrowDeformateReady(n, side) }
    process: function () { AnaloguePlastic.eyebrowProcess() }
    save: function (keep) { AnaloguePlastic.isSaveEyebrowImg(keep) }
    setAlpha: function (a) { AnaloguePlastic.setEyeBrowAlpha(a) }
    alpha: function () { return AnaloguePlastic.getEyebrowAlpha() }
}
