#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
  build-essential cmake ninja-build pkg-config git \
  clang libclang-rt-14-dev \
  libgtest-dev libgmock-dev \
  dosfstools \
  libavcodec-dev libavutil-dev libavformat-dev libswscale-dev ffmpeg \
  libx11-dev libxext-dev libegl-dev libgles-dev libegl1-mesa-dev libgles2-mesa-dev libgl1-mesa-dri \
  libasound2-dev libasound2-plugins libva-dev libudev-dev \
  libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-dejavu-extra fonts-urw-base35 \
  qtbase5-dev qttools5-dev-tools qttools5-dev qtwebengine5-dev libqt5webchannel5-dev libqt5svg5-dev \
  libqwt-qt5-dev nettle-dev nlohmann-json3-dev \
  xvfb xauth xcompmgr openbox libxtst-dev x11-apps x11-utils imagemagick poppler-utils
