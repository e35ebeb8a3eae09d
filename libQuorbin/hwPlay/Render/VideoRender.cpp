/*
 * Creates a renderer by type and filters the frames that reach it. RenderFrame checks for picture
 * data and a supported format before it calls the renderer, while GetFramePlanes makes the closer
 * check of size, planes and line sizes and hands back plain pointers into the frame, which copy
 * nothing and are valid only as long as the frame's buffers.
 */
#include "hwPlay/Render/VideoRender.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "hwPlay/Render/GDIRender.h"
#include "hwPlay/Render/d3d9Render.h"

CVideoRender* CreateVideoRender(uint32_t type)
{
    switch (type) {
    case 0: return new CGDIRender();
    case 1: return new d3d9Render();
    default: return nullptr;
    }
}

bool GetFramePlanes(const AVFrame* frame, FramePlanes* planes)
{
    if (!frame || !planes || !frame->data[0])
        return false;
    const int w = frame->width;
    const int h = frame->height;
    if (w < 1 || h < 1 || w > kMaxPictureSide || h > kMaxPictureSide)
        return false;
    // Filled locally and copied out at the end, so a refused frame leaves the caller's planes
    // untouched.
    FramePlanes p;
    p.width = w;
    p.height = h;
    // Chroma width rounds up, so a picture 5 wide needs 3 chroma samples, or 6 bytes a line in
    // NV12. Negative line sizes fail the comparisons below too.
    const int cw = (w + 1) / 2;
    switch (frame->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        if (!frame->data[1] || !frame->data[2] || frame->linesize[0] < w ||
            frame->linesize[1] < cw || frame->linesize[2] < cw)
            return false;
        p.fullRange = frame->format == AV_PIX_FMT_YUVJ420P || frame->color_range == AVCOL_RANGE_JPEG;
        break;
    case AV_PIX_FMT_NV12:
        if (!frame->data[1] || frame->linesize[0] < w || frame->linesize[1] < 2 * cw)
            return false;
        p.nv12 = true;
        p.fullRange = frame->color_range == AVCOL_RANGE_JPEG;
        break;
    default:
        return false;
    }
    for (int i = 0; i < (p.nv12 ? 2 : 3); ++i) {
        p.plane[i] = frame->data[i];
        p.stride[i] = frame->linesize[i];
    }
    *planes = p;
    return true;
}

bool RenderFrame(CVideoRender* render, const AVFrame* frame)
{
    if (!render || !frame)
        return false;
    if (!frame->data[0] && !frame->data[3])
        return false;
    if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P &&
        frame->format != AV_PIX_FMT_NV12)
        return false;
    return render->Render(frame);
}
