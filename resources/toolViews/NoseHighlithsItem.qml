// Nose highlight: one of 2 soft white bands painted along the nose bridge. It shares the
// strength and the keep / drop operations of the double eyelid.
import QtQuick 2.15
import UIBackend 1.0

MakeupPanel {
    sided: false
    pictureCount: 2
    iconPrefix: "qrc:/images/makeup/nose/"
    prepare: function (n, side) { AnaloguePlastic.noseHighlightsReady(n) }
    process: function () { AnaloguePlastic.noseHighlightsProcess() }
    save: function (keep) { AnaloguePlastic.isSaveDoubleEyelidImg(keep) }
    setAlpha: function (a) { AnaloguePlastic.setDoubleEyelidAlpha(a) }
    alpha: function () { return AnaloguePlastic.getDoubleEyelidAlpha() }
}
