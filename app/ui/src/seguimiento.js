// Job tracking per project: one `JobTrack` per project folder, a queue so that one foreground job
// runs at a time across projects, the pauses the interface asked for, and the restarts remembered
// in the preferences (`reanudar`) for jobs paused from outside, such as by quitting.
import { error_de_trabajo } from "./errores.js";
import { control_engine_job, engine_error_of, engine_events, result_of_events, start_engine_job } from "./motor.js";

const MOTOR_NO_ARRANCA = {
  es: "El motor de análisis no arrancó. Tus proyectos y tu material están intactos.",
  en: "The analysis engine didn't start. Your projects and your footage are intact.",
};

// State-read failures that are the project's own: the last good state goes with them.
const FALLOS_DEL_PROYECTO = new Set([
  "disco_proyecto", "proyecto_movido", "proyecto_danado", "proyecto_nuevo", "sin_permiso", "proyecto_inexistente",
]);
const VISOR_REANUDADO_MS = 15000;
export const SONDEO_MS = 3000;
export const SONDEO_MAX_MS = 15000;
export const DETENIENDO_MS = 25000;

const quick_cut_running = (estado) => estado.trabajo?.comando === "armar" && estado.trabajo.estado === "corriendo" && estado.trabajo.rapido === true;

export class Seguimiento {
  // `consultar` runs a short engine command and answers its events; `cargar_mesa` loads a
  // project's table; `mesa_ilegible` says whether it is known to be unreadable; `mesa_armando`
  // whether its table's queue is running its quick rebuild now; `medios` hears
  // the media summary of every state read; `programar`/`desprogramar` and `ahora` are the clock.
  constructor({
    iniciar = start_engine_job, controlar = control_engine_job, consultar = engine_events, prefs, guardar,
    notificar, cambio, sonar, cargar_mesa, mesa_ilegible, mesa_armando, medios, volver_paso, al_espacio, mesa_evento,
    programar = (f, ms) => setTimeout(f, ms), desprogramar = (h) => clearTimeout(h), ahora = () => Date.now(),
  } = {}) {
    this.iniciar = iniciar;
    this.controlar = controlar;
    this.consultar = consultar;
    this.sonar = sonar || (() => {});
    this.cargar_mesa = cargar_mesa || (async () => {});
    this.mesa_ilegible = mesa_ilegible || (() => false);
    this.mesa_armando = mesa_armando || (() => false);
    this.mesa_evento = mesa_evento || (() => {});
    this.medios = medios || null;
    this.volver_paso = volver_paso || (() => {});
    this.al_espacio = al_espacio || (() => {});
    this.programar = programar;
    this.desprogramar = desprogramar;
    this.ahora = ahora;
    this.estados = new Map(); // folder -> last good ProjectState
    this.fallos = new Map(); // folder -> the last state read's failure
    this.generaciones = new Map(); // folder -> number of the newest state read
    this.visor_reanudado = new Map(); // folder -> when the interface asked to resume the viewer
    this.leer_al_navegar = new Set(); // folders whose state is read at the next navigation
    this.detenciones = new Map(); // folder -> stop state of a job left running
    this.pendientes = new Set(); // folders with a foreground start waiting
    this.sondeo = null;
    this.retraso = SONDEO_MS;
    this.prefs = prefs || (() => ({ reanudar: {}, potencia: "toda", idioma: "es", enviados: [], reenviar: [] }));
    this.guardar = guardar || (() => {});
    this.notificar = notificar || (() => {});
    this.cambio = cambio || (() => {});
    this.job_table = new Map();
    this.contador = 0;
    this.pausa_propia = new Set(); // ids whose pause the interface asked for
    this.abierto = null; // the project the frame shows
  }

  // The project the frame shows (null: none). The media jobs of the others stop, and its state is
  // read, which may start its own; a project whose last read failed has no media to prepare.
  abrir_proyecto(carpeta) {
    if (this.abierto === carpeta) return;
    this.abierto = carpeta;
    this.medios?.cambio_de_proyecto();
    if (carpeta && !this.fallos.has(carpeta)) this.refresh_project_state(carpeta);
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

  otro_activo(carpeta) {
    return [...this.job_table.entries()].some(([c, r]) => c !== carpeta && this.activo(r));
  }

  // A fresh record that replaces the project's.
  nuevo_registro(carpeta, comando, { enCola = false, quedarse = false, rapido = false, fondo = false, retomado = false }) {
    let cerrar;
    // A paused or cut-short job taken up again starts from where it had got to, not from 0.
    const antes = this.job_table.get(carpeta);
    const desde = antes && antes.comando === comando && (antes.fin === "pausado" || antes.fin === "interrumpido") ? antes.global || 0 : 0;
    const rec = {
      id: this.nuevo_id(), comando, etapas: [], etapa: null, global: desde, restante: null, camaras: {},
      memoria: false, enCola, quedarse, rapido, fondo, asentado: fondo, retomado, reencolar: false,
      error: null, resultado: null, fin: null, cerrado: false, inicio: null,
    };
    rec.final = new Promise((ok) => (cerrar = ok));
    rec._cerrar = cerrar;
    this.job_table.set(carpeta, rec);
    // The project's own media job gives way to its foreground job; the state read at that job's
    // end starts it again.
    if (!fondo) this.medios?.detener(carpeta);
    return rec;
  }

  // A foreground start waits for the project's background quick cut to close, in 300 ms slices.
  async wait_for_settled_job(carpeta) {
    for (;;) {
      const r = this.job_table.get(carpeta);
      if (!r || !r.asentado || r.cerrado) return;
      await Promise.race([r.final, new Promise((ok) => this.programar(ok, 300))]);
    }
  }

  async start_job(carpeta, comando, opciones = {}) {
    if (opciones.fondo) return this.crear_y_lanzar(carpeta, comando, opciones);
    this.pendientes.add(carpeta);
    try {
      await this.wait_for_settled_job(carpeta);
      return await this.crear_y_lanzar(carpeta, comando, opciones);
    } finally {
      this.pendientes.delete(carpeta);
    }
  }

  async crear_y_lanzar(carpeta, comando, { quedarse = false, rapido = false, fondo = false, retomado = false } = {}) {
    const previo = this.job_table.get(carpeta);
    if (fondo && previo && !previo.fin) return null;
    if (!fondo && previo && !previo.fin && !previo.enCola) {
      this.cambiar_reanudar(carpeta, undefined);
      return null;
    }
    const p = this.prefs();
    if (comando === "armar" && (p.enviados || []).includes(carpeta)) {
      this.guardar({ ...p, enviados: p.enviados.filter((x) => x !== carpeta), reenviar: [...(p.reenviar || []), carpeta] });
    }
    const enCola = !fondo && this.otro_activo(carpeta);
    const rec = this.nuevo_registro(carpeta, comando, { enCola, quedarse, rapido, fondo, retomado });
    if (!fondo && !enCola) this.cambiar_reanudar(carpeta, undefined);
    this.cambio();
    if (enCola) return rec;
    await this.lanzar(carpeta, rec);
    return rec;
  }

  async lanzar(carpeta, rec) {
    rec.inicio = this.ahora();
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
        if (e.codigo === "discursos_listos") this.speeches_ready(carpeta);
        if (e.codigo === "armado_completo" && rec.fondo) {
          // the quick cut became a full one: a foreground job, which gives way to another project's
          rec.fondo = false;
          if (this.otro_activo(carpeta)) {
            rec.reencolar = true;
            this.ask_pause(rec);
          }
        }
        break;
      case "vista":
        this.on_view_frame(rec, e);
        break;
      case "mesa":
      case "clip":
        this.mesa_evento(carpeta, e);
        break;
      case "resultado":
        rec.resultado = e;
        break;
      case "error":
        rec.error = error_de_trabajo(e);
        break;
      case "fin":
        this.on_job_end(carpeta, rec, e.estado).catch((err) => console.error(err));
        return;
      default:
        return;
    }
    this.cambio();
  }

  // A live-view frame: the mosaic keeps the last of each clip, the view the last non-mosaic one,
  // and the strip the last twelve judged frames.
  on_view_frame(rec, e) {
    if (!e.imagen) return;
    if (e.ruta) rec.mosaico = { ...(rec.mosaico || {}), [e.ruta]: { ...e, llego: this.ahora() } };
    if (e.mosaico) return;
    rec.vista = e;
    if (e.decision === undefined && e.calidad === undefined) return;
    const malas = ["blurry", "too_dark", "overexposed", "error", "no_frames"];
    const marca = e.decision !== undefined ? (e.decision === "elegido" ? "si" : "no") : malas.includes(e.calidad) ? "no" : "si";
    const motivo = e.motivo ?? (marca === "no" ? e.calidad : undefined);
    rec.hoja = [...(rec.hoja || []), { ...e, marca, motivo }].slice(-12);
  }

  async on_job_end(carpeta, rec, estado) {
    rec.fin = estado;
    if (rec._dejar) rec._dejar();
    const propia = this.pausa_propia.delete(rec.id);
    if (estado === "pausado" && !propia && !rec.fondo) {
      this.cambiar_reanudar(carpeta, rec.comando === "armar" && (rec.quedarse || rec.rapido) ? "rapido" : rec.comando);
    }
    if (rec.reencolar && estado === "pausado") {
      this.nuevo_registro(carpeta, "armar", { enCola: true, quedarse: true, rapido: true });
      this.cambio();
    }
    try {
      if (rec.fondo && estado === "ok" && rec.mesaLeida) {
        this.leer_al_navegar.add(carpeta);
      } else {
        await this.refresh_project_state(carpeta);
        await this.cargar_mesa(carpeta);
      }
      if (estado === "ok" && !rec.fondo) this.medir_espacio(carpeta);
      if (!rec.fondo && !rec.reencolar) await this.after_job_end(carpeta, rec);
    } finally {
      this.cerrar(rec);
    }
  }

  // Speeches found during an analysis: the user is told how many wait, with no text.
  async speeches_ready(carpeta) {
    const estado = await this.refresh_project_state(carpeta);
    const n = estado?.discursos_pendientes || 0;
    if (n > 0) this.notificar({ cuerpo: null, sonido: "aviso", tipo: "discursos_listos", cuenta: n });
  }

  // The listed projects' states at start-up, at most three reads at a time; each is followed by
  // the automatic cut check, and the jobs left running are then watched.
  async read_at_startup(carpetas, a_la_vez = 3) {
    const cola = [...carpetas];
    const uno = async () => {
      while (cola.length) {
        const carpeta = cola.shift();
        const estado = await this.refresh_project_state(carpeta);
        if (estado) await this.auto_cut_check(carpeta, estado);
      }
    };
    await Promise.all(Array.from({ length: Math.min(a_la_vez, cola.length) }, uno));
    this.watch_leftover_jobs();
  }

  // Disk use after a job; a failure leaves the last measurement.
  async medir_espacio(carpeta) {
    try {
      const r = result_of_events(await this.consultar(["espacio", "--proyecto", carpeta]));
      if (r) this.al_espacio(carpeta, r);
    } catch {
      // kept as it was
    }
  }

  // The follow-ups of a foreground job: the automatic cut after an analysis, or telling the user.
  async after_job_end(carpeta, rec) {
    const estado = this.estados.get(carpeta);
    const pendientes = estado?.discursos_pendientes || 0;
    if (rec.comando === "analizar" && rec.fin === "ok" && estado) {
      if (!pendientes || !this.mesa_ilegible(carpeta)) {
        await this.start_job(carpeta, "armar");
        return;
      }
    }
    const nombre = estado?.nombre || carpeta.split("/").filter(Boolean).pop() || carpeta;
    const idioma = this.prefs().idioma === "en" ? "en" : "es";
    if (rec.comando === "armar" && rec.fin === "ok")
      this.notificar({ cuerpo: `${nombre}${idioma === "es" ? ": listo" : ": done"}`, sonido: "listo", tipo: "armado_ok", cuenta: pendientes });
    if (rec.fin === "error" || rec.fin === "interrumpido") {
      this.notificar({
        cuerpo: `${nombre}${idioma === "es" ? ": se detuvo. Abre Quelmora para seguir." : ": stopped. Open Quelmora to continue."}`,
        sonido: "error",
        tipo: "detenido",
      });
      if (rec.fin === "error" && !rec.quedarse) this.volver_paso(carpeta);
    }
    this.start_next_queued();
  }

  // Starts `armar` when the state shows a finished analysis without a cut and nothing runs.
  async auto_cut_check(carpeta, estado = this.estados.get(carpeta)) {
    if (!estado || estado.analisis !== "listo" || estado.corte) return null;
    if (estado.trabajo?.comando !== "analizar" || estado.trabajo?.estado !== "ok") return null;
    const r = this.job_table.get(carpeta);
    if (r && !r.fin) return null;
    if (estado.discursos_pendientes && this.mesa_ilegible(carpeta)) return null;
    return this.start_job(carpeta, "armar");
  }

  // Reads `estado`; newer reads of the same folder win. Resolves to the state, or null on failure.
  async refresh_project_state(carpeta) {
    const generacion = (this.generaciones.get(carpeta) || 0) + 1;
    this.generaciones.set(carpeta, generacion);
    let estado = null, fallo = null;
    try {
      estado = result_of_events(await this.consultar(["estado", "--proyecto", carpeta])) || null;
      if (!estado) fallo = engine_error_of(null);
    } catch (e) {
      fallo = engine_error_of(e);
    }
    if (this.generaciones.get(carpeta) !== generacion && (fallo || this.estados.has(carpeta))) return estado;
    if (fallo) {
      this.fallos.set(carpeta, fallo);
      if (FALLOS_DEL_PROYECTO.has(fallo.codigo)) this.estados.delete(carpeta);
      this.cambio();
      return null;
    }
    // A read answered while the table's queue rebuilds the cut finds that rebuild running: it is
    // no other process's job, so the state the frame has stays until the queue's read after it.
    if (this.estados.has(carpeta) && this.mesa_armando(carpeta) && quick_cut_running(estado)) return estado;
    this.fallos.delete(carpeta);
    const pedido = this.visor_reanudado.get(carpeta);
    if (estado.visor_en_pausa && pedido !== undefined && this.ahora() - pedido < VISOR_REANUDADO_MS)
      estado = { ...estado, visor_en_pausa: false };
    this.estados.set(carpeta, estado);
    this.cambio();
    if (estado.trabajo?.estado === "corriendo") this.watch_leftover_jobs();
    if (this.medios && estado.trabajo?.estado !== "corriendo" && estado.medios)
      this.medios.recibir(carpeta, { ...estado.medios, miniaturas: estado.miniaturas, microfonos: estado.zepetal });
    return estado;
  }

  marcar_visor_reanudado(carpeta) {
    this.visor_reanudado.set(carpeta, this.ahora());
  }

  // Projects whose state says a process runs while no open record of ours exists for them.
  leftover_jobs() {
    return [...this.estados.entries()]
      .filter(([c, e]) => e?.trabajo?.estado === "corriendo" && !(this.job_table.get(c) && !this.job_table.get(c).fin))
      .map(([c]) => c);
  }

  // Polls the jobs left running: 3 s, doubled after a failed read up to 15 s, 3 s again after a good one.
  watch_leftover_jobs() {
    if (this.sondeo !== null || !this.leftover_jobs().length) return;
    this.retraso = SONDEO_MS;
    this.sondeo = this.programar(() => this.poll_leftover_jobs(), this.retraso);
  }

  stop_watching() {
    if (this.sondeo !== null) this.desprogramar(this.sondeo);
    this.sondeo = null;
  }

  async poll_leftover_jobs() {
    const lista = this.leftover_jobs();
    const leidos = await Promise.all(lista.map((c) => this.refresh_project_state(c)));
    let todos = true;
    for (let i = 0; i < lista.length; i++) {
      if (!leidos[i]) todos = false;
      else if (leidos[i].trabajo?.estado !== "corriendo") await this.leftover_ended(lista[i], leidos[i]);
    }
    this.retraso = todos ? SONDEO_MS : Math.min(SONDEO_MAX_MS, this.retraso * 2);
    this.sondeo = this.leftover_jobs().length ? this.programar(() => this.poll_leftover_jobs(), this.retraso) : null;
  }

  async leftover_ended(carpeta, estado) {
    this.detenciones.delete(carpeta);
    this.cambio();
    await this.cargar_mesa(carpeta);
    await this.auto_cut_check(carpeta, estado);
  }

  // `detener` for a job left running, `--forzar` when forced; the stop state follows the answer.
  async stop_leftover_job(carpeta, forzar = false) {
    const previo = this.detenciones.get(carpeta);
    const desde = forzar && previo ? previo.desde : this.ahora();
    this.detenciones.set(carpeta, forzar ? { desde, forzando: true } : { desde });
    this.cambio();
    let respuesta;
    try {
      const r = result_of_events(
        await this.consultar(["detener", "--proyecto", carpeta, ...(forzar ? ["--forzar"] : [])]),
      );
      respuesta = r?.detenido === true ? "detenido" : "no_confirmado";
    } catch (e) {
      respuesta = engine_error_of(e).mensaje;
    }
    const estado = await this.refresh_project_state(carpeta);
    if (estado && estado.trabajo?.estado !== "corriendo") {
      await this.leftover_ended(carpeta, estado);
      return respuesta;
    }
    if (respuesta !== "detenido") this.detenciones.set(carpeta, { desde, rechazo: respuesta, forzado: forzar });
    else this.detenciones.set(carpeta, { desde });
    this.cambio();
    this.watch_leftover_jobs();
    return respuesta;
  }

  // What the stop button of a job left running shows.
  stop_button(carpeta) {
    const d = this.detenciones.get(carpeta);
    if (!d) return "detener";
    if (d.forzando) return "forzando";
    if (d.forzado) return "forzar";
    if (d.rechazo === undefined) return this.ahora() - d.desde < DETENIENDO_MS ? "deteniendo" : "forzar";
    return "rechazado";
  }

  start_next_queued() {
    if ([...this.job_table.values()].some((r) => this.activo(r))) return;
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
    await this.ask_pause(r);
  }

  // A pause the shell refuses comes from a job that has just ended, or is ending: its own end
  // event says how, and the pause is not counted as ours.
  async ask_pause(rec) {
    this.pausa_propia.add(rec.id);
    try {
      await this.controlar(rec.id, "pausar");
    } catch {
      this.pausa_propia.delete(rec.id);
    }
  }

  // The project's last job: its record, else one made from the state's `trabajo`.
  last_job_of(carpeta) {
    const r = this.job_table.get(carpeta);
    if (r) return r;
    const t = this.estados.get(carpeta)?.trabajo;
    if (!t) return null;
    const rapido = t.rapido === true;
    return { comando: t.comando, fin: t.estado, quedarse: rapido, rapido, error: t.error && typeof t.error === "object" ? error_de_trabajo(t.error) : t.error || null };
  }

  // Starts a command again as a foreground job; the same command keeps its quick flavour.
  async relaunch_job(carpeta, comando, { sonido = true, retomado = false } = {}) {
    const ultimo = this.last_job_of(carpeta);
    const rapido = comando === "armar" && ultimo?.comando === "armar" && Boolean(ultimo.quedarse || ultimo.rapido);
    if (comando === "analizar" && sonido) this.sonar("inicio");
    return this.start_job(carpeta, comando, { quedarse: rapido, rapido, retomado });
  }

  // Starts again every job remembered in `reanudar`, as resumed and without the sound.
  async reanudar_al_inicio() {
    const reanudar = this.prefs().reanudar || {};
    for (const [carpeta, que] of Object.entries(reanudar)) {
      const rapido = que === "rapido";
      if (rapido) await this.start_job(carpeta, "armar", { quedarse: true, rapido: true, retomado: true });
      else await this.relaunch_job(carpeta, que, { sonido: false, retomado: true });
    }
  }
}
