// The background media job of the open project: viewer copies, thumbnails and the microphone
// search (`ruvo medios`). The runner runs one job; the scheduler decides when a project's job
// starts and stops, so that it runs only for the open project and never beside its own job.
import { control_engine_job, start_engine_job } from "./motor.js";

export const ESPERA_VISOR = {
  es: "Espera a que termine el trabajo en curso para preparar el visor.",
  en: "Wait for the current job to finish to prepare the viewer.",
};

// Starts `medios` for a folder. Resolves `fin` to whether the engine said another process already
// does this work (`ya_en_curso`); a start that fails resolves false.
export function media_job_runner({ iniciar = start_engine_job, controlar = control_engine_job, nuevo_id, potencia, a_mesa, sin_lugar } = {}) {
  return (carpeta, { reanudar = false } = {}) => {
    const id = nuevo_id();
    let ya_en_curso = false, terminado = false, dejar = null, acabar;
    const fin = new Promise((ok) => (acabar = ok));
    const terminar = (valor) => {
      if (terminado) return;
      terminado = true;
      if (dejar) dejar();
      acabar(valor);
    };
    const oir = (e) => {
      if (!e || terminado) return;
      if (e.tipo === "mesa" || e.tipo === "clip") a_mesa?.(carpeta, e);
      else if (e.tipo === "resultado") {
        if (e.ya_en_curso) ya_en_curso = true;
        if (e.sin_lugar) sin_lugar?.(carpeta, e.sin_lugar);
      } else if (e.tipo === "fin") terminar(ya_en_curso);
    };
    const palabras = ["medios", "--proyecto", carpeta, ...(reanudar ? ["--reanudar"] : [])];
    const registrado = Promise.resolve()
      .then(() => iniciar(id, palabras, oir, potencia?.()))
      .then((d) => {
        dejar = d;
        if (terminado) d();
        return true;
      })
      .catch(() => {
        terminar(false);
        return false;
      });
    return {
      id,
      fin,
      async detener() {
        // refused only for a job that has just ended, whose own end follows
        if ((await registrado) && !terminado) await controlar(id, "pausar").catch(() => {});
      },
    };
  };
}

export class MediaScheduler {
  // `ejecutar` is a runner; `abierto` the open project's folder; `registro` a project's JobTrack;
  // `leer_estado` reads a project's state again; `espacio` measures its disk use; `avisar` shows a notice.
  constructor({ ejecutar, abierto, registro, leer_estado, espacio, avisar }) {
    this.ejecutar = ejecutar;
    this.abierto = abierto;
    this.registro = registro;
    this.leer_estado = leer_estado || (() => {});
    this.espacio = espacio || (() => {});
    this.avisar = avisar || (() => {});
    this.corriendo = new Map(); // folder -> { trabajo, parado }
    this.saltar = new Set(); // folders whose media job just ended: the next summary does not restart it
  }

  bloqueado(carpeta) {
    const r = this.registro(carpeta);
    return carpeta !== this.abierto() || Boolean(r && !r.fin);
  }

  // The media summary of a state read.
  recibir(carpeta, m) {
    if (this.saltar.delete(carpeta)) return;
    if (this.corriendo.has(carpeta) || this.bloqueado(carpeta)) return;
    const hecho = (m.proxies || 0) + (m.fallidos || 0) + (m.sin_original || 0);
    if (hecho < (m.total || 0) || m.miniaturas === false || m.microfonos === true) this.lanzar(carpeta);
  }

  lanzar(carpeta, reanudar = false) {
    const trabajo = this.ejecutar(carpeta, { reanudar });
    const entrada = { trabajo, parado: false };
    this.corriendo.set(carpeta, entrada);
    return trabajo.fin.then((ya_en_curso) => {
      this.corriendo.delete(carpeta);
      if (entrada.parado) {
        if (!this.bloqueado(carpeta)) this.leer_estado(carpeta);
      } else if (!ya_en_curso) {
        this.saltar.add(carpeta);
        this.leer_estado(carpeta);
      }
      return ya_en_curso;
    });
  }

  // The open project changed: every media job of another project is stopped, once.
  cambio_de_proyecto() {
    const abierto = this.abierto();
    for (const carpeta of this.corriendo.keys()) if (carpeta !== abierto) this.detener(carpeta);
  }

  // Stops the project's media job, once; its end reads the state again unless the project is blocked.
  detener(carpeta) {
    const entrada = this.corriendo.get(carpeta);
    if (!entrada || entrada.parado) return;
    entrada.parado = true;
    entrada.trabajo.detener();
  }

  // The paused-viewer notice asks to go on: resumes the media job, then measures the disk use.
  async reanudar(carpeta) {
    if (this.corriendo.has(carpeta) || this.bloqueado(carpeta)) {
      this.avisar(ESPERA_VISOR);
      return false;
    }
    await this.lanzar(carpeta, true);
    await this.espacio(carpeta);
    return true;
  }
}
