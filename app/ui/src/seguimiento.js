// Job tracking per project: one `JobTrack` per project folder, a queue so that one foreground job
// runs at a time across projects, the pauses the interface asked for, and the restarts remembered
// in the preferences (`reanudar`) for jobs paused from outside, such as by quitting.
import { control_engine_job, start_engine_job } from "./motor.js";

const MOTOR_NO_ARRANCA = {
  es: "El motor de análisis no arrancó. Tus proyectos y tu material están intactos.",
  en: "The analysis engine didn't start. Your projects and your footage are intact.",
};

export class Seguimiento {
  constructor({ iniciar = start_engine_job, controlar = control_engine_job, prefs, guardar, notificar, cambio } = {}) {
    this.iniciar = iniciar;
    this.controlar = controlar;
    this.prefs = prefs || (() => ({ reanudar: {}, potencia: "toda", idioma: "es", enviados: [], reenviar: [] }));
    this.guardar = guardar || (() => {});
    this.notificar = notificar || (() => {});
    this.cambio = cambio || (() => {});
    this.job_table = new Map();
    this.contador = 0;
    this.pausa_propia = new Set(); // ids whose pause the interface asked for
  }

  nuevo_id(prefijo = "t") {
    return `${prefijo}${++this.contador}`;
  }

  activo(r) {
    return r && !r.fin && !r.enCola && !r.fondo;
  }

  cambiar_reanudar(carpeta, valor) {
    const p = this.prefs();
    const reanudar = { ...(p.reanudar || {}) };
    if (valor === undefined) delete reanudar[carpeta];
    else reanudar[carpeta] = valor;
    this.guardar({ ...p, reanudar });
  }

  async start_job(carpeta, comando, { quedarse = false, rapido = false, fondo = false, retomado = false } = {}) {
    const previo = this.job_table.get(carpeta);
    if (fondo && previo && !previo.fin) return null;
    if (!fondo && previo && !previo.fin && !previo.enCola) return null;
    const p = this.prefs();
    if (comando === "armar" && (p.enviados || []).includes(carpeta)) {
      this.guardar({ ...p, enviados: p.enviados.filter((x) => x !== carpeta), reenviar: [...(p.reenviar || []), carpeta] });
    }
    const enCola = !fondo && [...this.job_table.entries()].some(([c, r]) => c !== carpeta && this.activo(r));
    let cerrar;
    const rec = {
      id: this.nuevo_id(), comando, etapas: [], etapa: null, global: 0, restante: null, camaras: {},
      memoria: false, enCola, quedarse, rapido, fondo, asentado: fondo, retomado, reencolar: false,
      error: null, resultado: null, fin: null, cerrado: false, inicio: null,
    };
    rec.final = new Promise((ok) => (cerrar = ok));
    rec._cerrar = cerrar;
    this.job_table.set(carpeta, rec);
    if (!fondo && !enCola) this.cambiar_reanudar(carpeta, undefined);
    this.cambio();
    if (enCola) return rec;
    await this.lanzar(carpeta, rec);
    return rec;
  }

  async lanzar(carpeta, rec) {
    rec.inicio = Date.now();
    const p = this.prefs();
    const palabras = [rec.comando, "--proyecto", carpeta];
    if (rec.comando === "armar") {
      palabras.push("--interfaz", p.idioma || "es");
      if (rec.rapido) palabras.push("--rapido");
    }
    try {
      rec._dejar = await this.iniciar(rec.id, palabras, (e) => this.on_job_event(carpeta, rec, e), p.potencia);
    } catch {
      rec.fin = "error";
      rec.error = { codigo: "motor", mensaje: MOTOR_NO_ARRANCA, accion: { es: "", en: "" } };
      this.cerrar(rec);
    }
  }

  cerrar(rec) {
    rec.cerrado = true;
    rec._cerrar(rec.fin);
    this.cambio();
  }

  on_job_event(carpeta, rec, e) {
    if (!e || rec.fin) return;
    switch (e.tipo) {
      case "etapas":
        rec.etapas = e.lista || [];
        break;
      case "etapa":
        if (e.id === "copias") return;
        rec.etapa = { id: e.id, nombre: e.nombre };
        rec.hecho = rec.total = rec.detalle = undefined;
        break;
      case "progreso":
        if (e.etapa === "copias") return;
        rec.global = e.global ?? rec.global;
        rec.restante = e.restante_s ?? null;
        Object.assign(rec, { hecho: e.hecho, total: e.total, unidad: e.unidad, detalle: e.detalle });
        break;
      case "latido":
        if (e.detalle) rec.detalle = e.detalle;
        break;
      case "camara":
        rec.camaras = { ...rec.camaras, [e.nombre]: { hecho: e.hecho, total: e.total } };
        break;
      case "aviso":
        if (e.codigo === "memoria_pausa") rec.memoria = true;
        if (e.codigo === "memoria_sigue") rec.memoria = false;
        break;
      case "resultado":
        rec.resultado = e;
        break;
      case "error":
        rec.error = { codigo: e.codigo, mensaje: e.mensaje, accion: e.accion, mitad: e.mitad, del_proyecto: e.del_proyecto };
        break;
      case "fin":
        this.on_job_end(carpeta, rec, e.estado);
        return;
      default:
        return;
    }
    this.cambio();
  }

  on_job_end(carpeta, rec, estado) {
    rec.fin = estado;
    if (rec._dejar) rec._dejar();
    const propia = this.pausa_propia.delete(rec.id);
    if (estado === "pausado" && !propia && !rec.fondo) {
      this.cambiar_reanudar(carpeta, rec.comando === "armar" && (rec.quedarse || rec.rapido) ? "rapido" : rec.comando);
    }
    if (!rec.fondo) {
      const nombre = carpeta.split("/").filter(Boolean).pop() || carpeta;
      const idioma = this.prefs().idioma === "en" ? "en" : "es";
      if (estado === "ok" && rec.comando === "armar")
        this.notificar({ cuerpo: `${nombre}${idioma === "es" ? ": listo" : ": done"}`, sonido: "listo", tipo: "armado_ok" });
      if (estado === "error" || estado === "interrumpido")
        this.notificar({
          cuerpo: `${nombre}${idioma === "es" ? ": se detuvo. Abre Quelmora para seguir." : ": stopped. Open Quelmora to continue."}`,
          sonido: "error",
          tipo: "detenido",
        });
    }
    this.cerrar(rec);
    if (!rec.fondo) this.start_next_queued();
  }

  start_next_queued() {
    for (const [carpeta, r] of this.job_table) {
      if (!r.enCola) continue;
      this.job_table.delete(carpeta);
      this.start_job(carpeta, r.comando, { quedarse: r.quedarse, rapido: r.rapido, retomado: r.retomado });
      return;
    }
  }

  async pause_job(carpeta) {
    const r = this.job_table.get(carpeta);
    if (!r || r.fin) return;
    if (r.enCola) {
      this.job_table.delete(carpeta);
      this.cambiar_reanudar(carpeta, undefined);
      this.cambio();
      return;
    }
    this.pausa_propia.add(r.id);
    await this.controlar(r.id, "pausar");
  }

  // Starts again every job remembered in `reanudar`, as resumed.
  async reanudar_al_inicio() {
    const reanudar = this.prefs().reanudar || {};
    for (const [carpeta, que] of Object.entries(reanudar)) {
      const rapido = que === "rapido";
      await this.start_job(carpeta, rapido ? "armar" : que, { quedarse: rapido, rapido, retomado: true });
    }
  }
}
