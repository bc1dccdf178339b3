#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

PACKAGES=(
  # toolchain
  cmake ninja-build g++ ccache pkg-config git lld
  # Qt 5
  qtbase5-dev qtdeclarative5-dev qtquickcontrols2-5-dev qml-module-qtquick2
  qml-module-qtquick-window2 qml-module-qtquick-controls qml-module-qtquick-controls2
  qml-module-qtquick-dialogs qml-module-qtgraphicaleffects qml-module-qtquick-layouts
  qml-module-qt-labs-platform qml-module-qt-labs-folderlistmodel
  libqt5sql5-sqlite libqt5svg5-dev libqt5charts5-dev qml-module-qtcharts qttools5-dev-tools
  qtwebengine5-dev qml-module-qtwebengine
  # OpenGL
  libgl1-mesa-dri libgl-dev libegl-dev
  # image processing and linear algebra
  libopencv-dev libopencv-contrib-dev libeigen3-dev libsuitesparse-dev libglm-dev
  # logging, geometry, QR code, face landmarks
  libeasyloggingpp-dev libcgal-dev libgmp-dev libmpfr-dev libnanoflann-dev libtinyobjloader-dev
  libqrencode-dev libdlib-dev libdlib-data
  # CT series in zip files (skull view): DICOM slices, zip entries
  libgdcm-dev libminizip-dev
  # fonts, video
  fonts-noto-cjk ffmpeg
  # the log file, the pictures and films folders and the update history opened with the
  # desktop's viewer (xdg-open: 查看日志, Alt+L, 打开图片目录, 打开视频目录)
  xdg-utils
  # tests
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth x11-utils imagemagick xdotool libx11-dev libxext-dev
  # the stacks of a driven program that stopped answering (support/programdriver.h)
  gdb
  # the loopback HTTPS fake of the beauty-scoring service (a certificate made per run)
  openssl python3
  # fuzz targets and the sanitizer configuration (clang, libFuzzer, the sanitizers, clang's OpenMP)
  clang libclang-rt-14-dev libomp-dev
  # benchmark peer for bench/icp_vs_open3d.py (run with /usr/bin/python3)
  python3-open3d python3-numpy
  # benchmark peer for bench/skinpimples_vs_opencv.py (OpenCV's own calls from /usr/bin/python3)
  python3-opencv
  # start-up peer for bench/startup_vs_f3d.py
  f3d
  # benchmark peer for bench/autovolume_vs_cloudcompare.py (cloud-to-mesh distances)
  cloudcompare
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "setup: done"
