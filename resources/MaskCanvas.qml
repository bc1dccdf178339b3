// A canvas over the 3D view on which the user paints a region. It shows the strokes in
// translucent red and writes them as the mask image of the mask tools (`maskFile`,
// "freemask.bmp" in the working folder: the view's size in device pixels, red 255 inside
// the painted region, 0 elsewhere, rows as shown).
//
// It takes no mouse input itself, so the view under it still turns and pans: its owner
// feeds the points of a stroke in device pixels of the view (as the view's tool handler
// gives them) with begin(x, y), extend(x, y) and finish(), which writes the file and
// returns whether it did. A stroke is a brush line `brushWidth` device pixels wide, or,
// with `closedStrokes`, a closed outline whose inside is painted too. With `cutting`, the
// strokes cut a region out instead: they show in green and are written to the green
// channel (a negative stroke width), as the second mask of the add / cut tools
// ("secondFreemask.bmp") is.
import QtQuick 2.15
import QtQuick.Window 2.15
import UIBackend 1.0

Item {
    id: canvas
    objectName: "maskCanvas"

    property real brushWidth: 40
    property bool closedStrokes: false
    property string maskFile: "freemask.bmp"
    property bool cutting: false
    property color strokeColor: Qt.rgba(1, 0.1, 0.1, 0.4)
    property color cutColor: Qt.rgba(0.1, 1, 0.1, 0.4)
    readonly property real ratio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
    // Painted strokes: {points: [x0, y0, x1, y1, ...] (device pixels), width, closed}.
    property var strokes: []
    property int strokeCount: 0
    property bool painting: false

    function begin(x, y) {
        strokes.push({ points: [x, y], width: cutting ? -brushWidth : brushWidth, closed: closedStrokes })
        strokeCount = strokes.length
        painting = true
        paper.requestPaint()
    }
    function extend(x, y) {
        if (!painting || strokes.length === 0) return
        var p = strokes[strokes.length - 1].points
        if (p[p.length - 2] === x && p[p.length - 1] === y) return
        p.push(x, y)
        paper.requestPaint()
    }
    // Ends the stroke and writes the mask file; false when nothing was written.
    function finish() {
        painting = false
        paper.requestPaint()
        return save()
    }
    function save() {
        return writer.save(strokes, Math.round(width * ratio), Math.round(height * ratio), maskFile)
    }
    function clear() {
        strokes = []
        strokeCount = 0
        painting = false
        paper.requestPaint()
    }

    MaskPainter { id: writer }

    // A point (x, y) of a stroke is the device pixel the pointer was on: its line runs through
    // the pixel's centre (x + 0.5, y + 0.5), as the line a stroke leaves on the surface does
    // (the view picks the surface at pixel centres). A stroke 3 pixels wide then covers 3 whole
    // rows of pixels rather than 2 and two halves.
    function at(v) { return (v + 0.5) / canvas.ratio }

    Canvas {
        id: paper
        anchors.fill: parent
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            ctx.clearRect(0, 0, width, height)
            ctx.lineCap = "round"
            ctx.lineJoin = "round"
            for (var i = 0; i < canvas.strokes.length; ++i) {
                var s = canvas.strokes[i]
                var p = s.points
                var colour = s.width < 0 ? canvas.cutColor : canvas.strokeColor
                ctx.strokeStyle = colour
                ctx.fillStyle = colour
                ctx.lineWidth = Math.max(Math.abs(s.width) / canvas.ratio, 1)
                ctx.beginPath()
                ctx.moveTo(canvas.at(p[0]), canvas.at(p[1]))
                for (var k = 2; k + 1 < p.length; k += 2)
                    ctx.lineTo(canvas.at(p[k]), canvas.at(p[k + 1]))
                if (p.length === 2) ctx.lineTo(canvas.at(p[0]) + 0.01, canvas.at(p[1]))
                if (s.closed) {
                    ctx.closePath()
                    ctx.fill()
                }
                if (s.width !== 0) ctx.stroke()
            }
        }
    }
}
