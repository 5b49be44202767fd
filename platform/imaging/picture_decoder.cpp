/*
 * Runs a decoder from data source to finished bitmap: open, create, decode, then close, where the
 * first failure skips the steps before close. The buffered variant does all its decoding in open,
 * parks the picture in pending_ and announces that bitmap's size, so decode only has to move it
 * out.
 */
#include "platform/imaging/picture_decoder.h"

namespace twl::img {

void PictureDecoder::Close() {
    source_ = nullptr;
}

PicStatus PictureDecoder::MakeBitmap(DataSource& source, Bitmap& bmp) {
    bmp.Clear();
    PicStatus st = Open(source);
    if (st.ok())
        st = bmp.Create(info_.width, info_.height, info_.bpp);
    if (st.ok()) {
        bmp.SetResolution(info_.xres, info_.yres);
        st = Decode(bmp);
    }
    // Reached after failures too, so no pointer to the caller's source outlives the call; info_ is
    // left as announced.
    Close();
    if (!st.ok())
        bmp.Clear();
    return st;
}

PicStatus PictureDecoder::MakeBitmapFromFile(const std::string& path, Bitmap& bmp) {
    bmp.Clear();
    DataSource source;
    PicStatus st = DataSource::FromFile(path, source);
    if (!st.ok())
        return st;
    return MakeBitmap(source, bmp);
}

PicStatus BufferedDecoder::Open(DataSource& source) {
    pending_.Clear();
    SetSource(&source);
    PicStatus st = fn_(source.Rest(), pending_);
    if (!st.ok()) {
        pending_.Clear();
        return st;
    }
    PictureInfo info;
    info.width = pending_.Width();
    info.height = pending_.Height();
    info.bpp = pending_.Bpp();
    info.xres = pending_.XResolution();
    info.yres = pending_.YResolution();
    info.alpha = pending_.Bpp() == 32;
    info.greyscale = pending_.IsGreyscale();
    Announce(info);
    return PicStatus::Ok();
}

PicStatus BufferedDecoder::Decode(Bitmap& bmp) {
    if (pending_.Empty())
        return PicStatus::Error(PicErr::kInternal, "Decode without a successful open.");
    // Replaces the storage MakeBitmap created, which has the same size because Create took its
    // numbers from pending_.
    bmp = std::move(pending_);
    pending_.Clear();
    return PicStatus::Ok();
}

void BufferedDecoder::Close() {
    pending_.Clear();
    PictureDecoder::Close();
}

}  // namespace twl::img
