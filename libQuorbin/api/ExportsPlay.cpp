// Exports: play control, sound, capture, record and colour.
#include "Quorbin.h"
#include "api/CDiskFilePlayer.h"
#include "api/ExportGuard.h"

namespace {
// Uses the singleton rather than the pointer cached by Quorbin_Init, so the play exports do not
// test for initialisation themselves.
CDiskFilePlayer* Player()
{
    return CDiskFilePlayer::GetInstance();
}
}  // namespace

extern "C" {

bool Quorbin_StartPlay(int disk, const DISK_FILE_DATETIME* at, uint32_t kindFilter,
                       uint32_t renderType, bool hwDecode)
{
    return Shielded(false, [&] {
        // The disk check runs before the player is asked for, so a missing library or disk sets
        // -100 or -96 and leaves current playback as it is.
        return DiskOrFail(disk) != nullptr &&
               Player()->StartPlay(disk, at, kindFilter, renderType, hwDecode);
    });
}

bool Quorbin_LocalStartPlay(void* localDir, const DISK_FILE_DATETIME* at, uint32_t kindFilter,
                            uint32_t renderType, bool hwDecode)
{
    return Shielded(false, [&] {
        // No disk is involved, so DiskOrFail is not used and the handle goes to the player as
        // given.
        return Player()->LocalStartPlay(localDir, at, kindFilter, renderType, hwDecode);
    });
}

bool Quorbin_StopPlay(void)
{
    // Also called by Quorbin_Refresh, inside its own Shielded; an exception here therefore ends as
    // false and does not abort the refresh.
    return Shielded(false, [&] { return Player()->StopPlay(); });
}

bool Quorbin_PausePlay(bool pause)
{
    // One export serves both directions: true pauses and false continues.
    return Shielded(false, [&] { return pause ? Player()->PausePlay() : Player()->ContinuePlay(); });
}

int Quorbin_GetPlayStatus(void)
{
    // An exception also gives 0, so 0 alone does not prove what the player's state is.
    return Shielded(0, [&] { return Player()->GetPlayStatus(); });
}

int Quorbin_GetPlaySpeed(void)
{
    return Shielded(0, [&] { return Player()->GetPlaySpeed(); });
}

bool Quorbin_SetPlaySpeed(int level)
{
    return Shielded(false, [&] { return Player()->SetPlaySpeed(level); });
}

bool Quorbin_SetPlayMode(int mode)
{
    return Shielded(false, [&] { return Player()->SetPlayMode(mode); });
}

bool Quorbin_SetNextFrame(bool on)
{
    return Shielded(false, [&] { return Player()->PlayerSynNextFrame(on); });
}

bool Quorbin_SetPrevFrame(void)
{
    return Shielded(false, [&] { return Player()->PlayerSynPrevFrame(); });
}

bool Quorbin_BindChannelWnd(int channel, HWND wnd)
{
    return Shielded(false, [&] { return Player()->BindChannelWnd(channel, wnd); });
}

bool Quorbin_SetInfoCallBack(DiskInfoCallback cb, void* user)
{
    return Shielded(false, [&] {
        // The player's call yields no result to pass on, so true only means that no exception was
        // thrown.
        Player()->SetInfoCallBack(cb, user);
        return true;
    });
}

bool Quorbin_OpenSound(int channel)
{
    return Shielded(false, [&] { return Player()->OpenSound(channel); });
}

bool Quorbin_CloseSound(int channel)
{
    return Shielded(false, [&] { return Player()->CloseSound(channel); });
}

bool Quorbin_IsSounding(int channel)
{
    return Shielded(false, [&] { return Player()->IsSounding(channel); });
}

int Quorbin_GetVolume(int channel)
{
    return Shielded(0, [&] { return Player()->GetVolume(channel); });
}

bool Quorbin_SetVolume(int channel, int volume)
{
    return Shielded(false, [&] { return Player()->SetVolume(channel, volume); });
}

bool Quorbin_CapturePic(int channel, int type, const char* path)
{
    // The player takes the path before the type, the reverse of this export's order; keep the swap
    // when changing either signature.
    return Shielded(false, [&] { return Player()->CapturePic(channel, path, type); });
}

bool Quorbin_StartRecord(int channel, const char* path)
{
    return Shielded(false, [&] {
        // A null path is refused before the player is touched. The last argument is fixed at 0, so
        // callers of this export cannot choose it.
        return path != nullptr && Player()->StartRecord(channel, path, 0);
    });
}

bool Quorbin_StopRecord(int channel)
{
    return Shielded(false, [&] { return Player()->StopRecord(channel); });
}

bool Quorbin_IsRecording(int channel)
{
    return Shielded(false, [&] { return Player()->IsRecording(channel); });
}

bool Quorbin_GetColor(int channel, DISK_PLAY_COLOR* out)
{
    return Shielded(false, [&] {
        // Tested before the player is asked, since the result is written straight through out. If
        // GetColor throws, the assignment does not happen and *out keeps its old value.
        if (out == nullptr)
            return false;
        *out = Player()->GetColor(channel);
        return true;
    });
}

bool Quorbin_SetColor(int channel, const DISK_PLAY_COLOR* in)
{
    // The null test must stay on the left of &&, because *in is dereferenced to make the player's
    // argument.
    return Shielded(false, [&] { return in != nullptr && Player()->SetColor(channel, *in); });
}

}  // extern "C"
