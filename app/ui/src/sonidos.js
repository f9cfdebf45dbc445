// The interface's sounds, made by the build with sox.
import aviso from "sonidos/aviso.wav";
import clac from "sonidos/clac.wav";
import enviar from "sonidos/enviar.wav";
import error from "sonidos/error.wav";
import inicio from "sonidos/inicio.wav";
import interruptor from "sonidos/interruptor.wav";
import listo from "sonidos/listo.wav";
import tecla from "sonidos/tecla.wav";

export const SONIDOS = { aviso, clac, enviar, error, inicio, interruptor, listo, tecla };

export function sonar(nombre, volumen = 0.8) {
  try {
    const a = new Audio(SONIDOS[nombre]);
    a.volume = volumen;
    a.play().catch(() => {});
  } catch {
    // no sound
  }
}
