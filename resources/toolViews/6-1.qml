// "模型编号": the client's QR code. Opening the panel asks the key-point display for the QR
// picture of the open scan's client, shown 220 x 220 from the display's provider.
//
// Fixed geometry (the end-to-end tests look by it): title at (20, 10), the picture at
// (20, 44), 220 x 220; below it, at (20, 274), why no code is shown.
import QtQuick 2.15
import UIBackend 1.0
import ".."

Item {
    id: view

    property var texts: LanguagesSetting.languagesTransferFronFile("6-1")
    signal closeRequested()

    function tr(key) { return Texts.lookup(texts, key) }

    Component.onCompleted: {
        FaceKeyPoints.setQRCodeImage()
        problemText.text = view.tr(FaceKeyPoints.qrCodeProblem())
        if (problemText.text !== "") ToolPanels.note("qr code not made")
    }

    Text {
        textFormat: Text.PlainText
        objectName: "qrCodeTitle"
        x: 20
        y: 10
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 16
        text: view.tr("模型编号")
    }
    Image {
        id: qrPicture
        objectName: "qrPicture"
        x: 20
        y: 44
        width: 220
        height: 220
        cache: false
        smooth: false
    }
    // Why no code is shown (the installation's QR settings), in the user's language.
    Text {
        textFormat: Text.PlainText
        id: problemText
        objectName: "qrProblem"
        x: 20
        y: 274
        width: 300
        wrapMode: Text.WordWrap
        color: Theme.textWarning
        font.family: Theme.fontFamily
        font.pixelSize: 13
    }
    Connections {
        target: FaceKeyPoints
        function onCallQmlRefeshImg() {
            qrPicture.source = "image://wuguan/" + Math.random()
            ToolPanels.note("qr code shown")
        }
    }
}
