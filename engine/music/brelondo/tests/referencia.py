"""Numpy renderings of the analysis front end, and scikit-learn's Ward on given features.

referencia.py espectro <senal.f32> <salida.f32>   centred Hann STFT power (frames x 1025)
referencia.py mel <salida.f32>                    Slaney mel bank 128 x 1025 at 22050 Hz
referencia.py db <entrada.f32> <salida.f32>       power_to_db (1e-10, ref 1.0, top 80 dB)
referencia.py ward <datos.f32> <columnas> <k>     first frame of each group, one per line
Exit status 3 when scikit-learn is missing.
"""
import sys

import numpy as np

SR, N_FFT, HOP, N_MELS = 22050, 2048, 512, 128


def espectro(y):
    y = np.pad(y.astype(np.float64), N_FFT // 2, mode="constant")
    ventana = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(N_FFT) / N_FFT)
    frames = 1 + (len(y) - N_FFT) // HOP
    cuadros = np.stack([y[t * HOP:t * HOP + N_FFT] * ventana for t in range(frames)])
    return np.abs(np.fft.rfft(cuadros, axis=1)) ** 2


def hz_a_mel(f):
    f = np.asanyarray(f, dtype=np.float64)
    lineal = f / (200.0 / 3)
    paso = np.log(6.4) / 27.0
    return np.where(f >= 1000.0, 15.0 + np.log(np.maximum(f, 1e-12) / 1000.0) / paso, lineal)


def mel_a_hz(m):
    m = np.asanyarray(m, dtype=np.float64)
    paso = np.log(6.4) / 27.0
    return np.where(m >= 15.0, 1000.0 * np.exp(paso * (m - 15.0)), (200.0 / 3) * m)


def banco_mel():
    fft_hz = np.linspace(0, SR / 2, 1 + N_FFT // 2)
    mel_hz = mel_a_hz(np.linspace(hz_a_mel(0.0), hz_a_mel(SR / 2), N_MELS + 2))
    dif = np.diff(mel_hz)
    rampas = mel_hz[:, None] - fft_hz[None, :]
    pesos = np.zeros((N_MELS, 1 + N_FFT // 2))
    for i in range(N_MELS):
        pesos[i] = np.maximum(0, np.minimum(-rampas[i] / dif[i], rampas[i + 2] / dif[i + 1]))
    return pesos * (2.0 / (mel_hz[2:N_MELS + 2] - mel_hz[:N_MELS]))[:, None]


def db(s):
    d = 10.0 * np.log10(np.maximum(1e-10, s))
    return np.maximum(d, d.max() - 80.0)


def ward(datos, k):
    try:
        from sklearn.cluster import AgglomerativeClustering
        from sklearn.feature_extraction.image import grid_to_graph
    except ImportError:
        sys.exit(3)
    n = datos.shape[0]
    grupos = AgglomerativeClustering(n_clusters=k, connectivity=grid_to_graph(n_x=n, n_y=1, n_z=1)).fit(datos)
    return [0] + list(1 + np.nonzero(np.diff(grupos.labels_))[0])


def main():
    modo = sys.argv[1]
    if modo == "espectro":
        espectro(np.fromfile(sys.argv[2], dtype=np.float32)).astype(np.float32).tofile(sys.argv[3])
    elif modo == "mel":
        banco_mel().astype(np.float32).tofile(sys.argv[2])
    elif modo == "db":
        db(np.fromfile(sys.argv[2], dtype=np.float32).astype(np.float64)).astype(np.float32).tofile(sys.argv[3])
    elif modo == "ward":
        datos = np.fromfile(sys.argv[2], dtype=np.float32).reshape(-1, int(sys.argv[3])).astype(np.float64)
        for b in ward(datos, int(sys.argv[4])):
            print(int(b))


if __name__ == "__main__":
    main()
