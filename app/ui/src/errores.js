// Failures as the interface shows them: the kind of a project's failed state read, the buttons
// of a failed or cut-short job, the report of a screen that failed to draw, and the request
// that sends a report to the support service.

const TIPOS = {
  disco_proyecto: ["disco", ["reintentar", "informar", "quitar"], false],
  proyecto_movido: ["movido", ["reintentar", "informar", "quitar"], true],
  proyecto_danado: ["danado", ["informar", "reintentar", "quitar"], false],
  proyecto_nuevo: ["nuevo", ["actualizar", "informar", "quitar"], false],
  sin_permiso: ["permiso", ["reintentar", "informar", "quitar"], true],
  proyecto_inexistente: ["inexistente", ["reintentar", "informar", "quitar"], true],
};

// {tipo, botones, accion}; the remove button goes while a job of the project runs.
export function project_error_kind(codigo, ocupado = false) {
  const [tipo, botones, accion] = TIPOS[codigo] || ["otro", ["reintentar", "informar", "quitar"], true];
  return { tipo, botones: ocupado ? botones.filter((b) => b !== "quitar") : botones, accion };
}
export const kind_of = (codigo) => project_error_kind(codigo).tipo;

// {botones, accion, nota}: the card of a job that failed or was cut short.
export function error_buttons(comando, fin, error, hayCorte) {
  const otra_vez = comando === "armar" ? "rearmar" : "seguir";
  if (error?.codigo === "disco_desconectado") return { botones: ["conectado", "sinCamara"], accion: !error.mitad, nota: null };
  if (error?.codigo === "sin_espacio")
    return { botones: [error.mitad ? otra_vez : "reintentar", ...(error.del_proyecto ? ["mostrar"] : [])], accion: !error.mitad, nota: null };
  if (error) return { botones: ["informar", "reintentar"], accion: true, nota: null };
  if (fin === "interrumpido") return { botones: [otra_vez], accion: false, nota: hayCorte ? "intacto" : "guardado" };
  return { botones: [], accion: false, nota: null };
}

// The failure of a screen as it is kept.
export function fallo_de(e, componentes = "") {
  const mensaje = e instanceof Error ? `${e.name}: ${e.message}` : String(e);
  return { mensaje, pila: (e instanceof Error && e.stack) || "", componentes: String(componentes || "").trim() };
}

export function informe_de_fallo(f, { version = "", idioma = "es", sistema = "", motor = null }) {
  const lineas = [
    `Quelmora ${version} · ${idioma}`,
    sistema,
    `Error de la interfaz: ${f.mensaje}`,
    f.pila.slice(0, 6000),
    f.componentes.slice(0, 4000),
    motor ?? "(motor no disponible)",
  ];
  return lineas.filter((l) => l).join("\n").slice(0, 300000);
}
export const forma_corta = (f) => `Fallo de la interfaz: ${f.mensaje}`.slice(0, 500);

// POST `campos` to <direccion>/v1/soporte: 200 → "ok", 429 → "limite", anything else "fallo";
// a 503 whose body says "ocupado" is tried again after 1.5 s and then after 3 s more.
export async function enviar_soporte(direccion, campos, { pedir = fetch, esperar = (ms) => new Promise((ok) => setTimeout(ok, ms)), plazo = 10000 } = {}) {
  if (!direccion) return "fallo";
  const esperas = [1500, 3000];
  for (let intento = 0; ; intento++) {
    let r;
    try {
      r = await pedir(`${direccion.replace(/\/$/, "")}/v1/soporte`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify(campos),
        signal: AbortSignal.timeout(plazo),
      });
    } catch {
      return "fallo";
    }
    if (r.status === 200) return "ok";
    if (r.status === 429) return "limite";
    if (r.status === 503 && intento < esperas.length) {
      const cuerpo = await r.json().catch(() => null);
      if (cuerpo?.error === "ocupado") {
        await esperar(esperas[intento]);
        continue;
      }
    }
    return "fallo";
  }
}

// The engine's own words of an `interno` that ended a job: the message after "el motor terminó
// con código N: " (or after a failure's type), without its "ERROR: ".
export function causa_de(detalle) {
  if (typeof detalle !== "string" || !detalle.trim()) return null;
  const t = detalle.replace(/^el motor terminó con código \d+(?::\s*|$)/, "").replace(/^ERROR:\s*/, "").trim();
  return t || null;
}

// The catalogue's entries of the engine's start checks, which reach the interface as `interno`
// with the check's message; the action says what to do on this computer.
const CHEQUEOS = [
  { re: /^no se pudo cargar /, codigo: "falta_modelo",
    mensaje: { es: "Falta un modelo de análisis.", en: "An analysis model is missing." },
    accion: { es: "Pon el modelo (config.json, model.safetensors y tokenizer.json) en la carpeta de modelos del motor, o crea el proyecto sin «Escuchar el audio de los clips». No se descarga nada.",
      en: "Put the model (config.json, model.safetensors and tokenizer.json) in the engine's models folder, or create the project without “Listen to the clips' audio”. Nothing is downloaded." } },
  { re: /^falta (ffmpeg|ffprobe)/, codigo: "falta_ffmpeg",
    mensaje: { es: "Falta un componente para leer video (ffmpeg).", en: "A video component is missing (ffmpeg)." },
    accion: { es: "Instala ffmpeg con el gestor de paquetes del sistema.", en: "Install ffmpeg with the system's package manager." } },
];

// A job's `error` event as the interface keeps it: the catalogue's message and action, and the
// cause in the engine's words when the engine gave one.
export function error_de_trabajo(e) {
  const causa = causa_de(e.detalle);
  const base = { codigo: e.codigo, mensaje: e.mensaje, accion: e.accion, mitad: e.mitad, del_proyecto: e.del_proyecto, causa };
  if (e.codigo !== "interno" || !causa) return base;
  const c = CHEQUEOS.find((x) => x.re.test(causa));
  return c ? { ...base, codigo: c.codigo, mensaje: c.mensaje, accion: c.accion } : base;
}

// The error as one text for a report: message, the engine's cause and the action.
export function texto_de_error(error, idioma) {
  if (!error) return undefined;
  return [error.mensaje?.[idioma], error.causa, error.accion?.[idioma]].filter(Boolean).join("\n") || undefined;
}
