"""Reference log-mel for the tests: Whisper's formula with torch.stft and a Slaney mel
filterbank written out in numpy (as librosa builds it).

  mel_referencia.py ENTRADA.f32 N_MELS RELLENO SALIDA.f32   (mel-major float32 output)
"""
import sys

import numpy as np
import torch


def hz_a_mel(f):
    f = np.asanyarray(f, dtype=np.float64)
    f_sp = 200.0 / 3
    mels = f / f_sp
    min_log_hz, min_log_mel, logstep = 1000.0, 1000.0 / f_sp, np.log(6.4) / 27.0
    return np.where(f >= min_log_hz, min_log_mel + np.log(np.maximum(f, 1e-12) / min_log_hz) / logstep, mels)


def mel_a_hz(m):
    m = np.asanyarray(m, dtype=np.float64)
    f_sp = 200.0 / 3
    min_log_hz, min_log_mel, logstep = 1000.0, 1000.0 / f_sp, np.log(6.4) / 27.0
    return np.where(m >= min_log_mel, min_log_hz * np.exp(logstep * (m - min_log_mel)), f_sp * m)


def filtros(sr, n_fft, n_mels):
    fftfreqs = np.fft.rfftfreq(n=n_fft, d=1.0 / sr)
    mel_f = mel_a_hz(np.linspace(hz_a_mel(0.0), hz_a_mel(sr / 2.0), n_mels + 2))
    fdiff = np.diff(mel_f)
    ramps = np.subtract.outer(mel_f, fftfreqs)
    w = np.zeros((n_mels, len(fftfreqs)))
    for i in range(n_mels):
        lower = -ramps[i] / fdiff[i]
        upper = ramps[i + 2] / fdiff[i + 1]
        w[i] = np.maximum(0, np.minimum(lower, upper))
    w *= (2.0 / (mel_f[2:n_mels + 2] - mel_f[:n_mels]))[:, None]
    return w.astype(np.float32)


def main():
    x = np.fromfile(sys.argv[1], dtype=np.float32)
    n_mels, relleno = int(sys.argv[2]), int(sys.argv[3])
    audio = torch.from_numpy(np.pad(x, (0, relleno)).astype(np.float32)).double()
    stft = torch.stft(audio, 400, 160, window=torch.hann_window(400, dtype=torch.float64), return_complex=True,
                      center=True, pad_mode="reflect")
    mag = stft[..., :-1].abs() ** 2
    mel = torch.from_numpy(filtros(16000, 400, n_mels)).double() @ mag
    log_spec = torch.clamp(mel, min=1e-10).log10()
    log_spec = torch.maximum(log_spec, log_spec.max() - 8.0)
    log_spec = (log_spec + 4.0) / 4.0
    log_spec.numpy().astype(np.float32).tofile(sys.argv[4])


if __name__ == "__main__":
    main()
