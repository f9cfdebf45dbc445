// The help screen's pieces: when the request's error concerns the message, which project the
// technical report is about, the report itself, the support request's fields and the mail link.
export const CORREO_SOPORTE = "soporte@quelmora.app";
export const LARGO_INFORME = 300000;
export const LARGO_MENSAJE = 4000;

// The request's error applies only to a problem about the request's own project.
export function error_aplica({ tipo, proyecto }, inicial = {}) {
  return tipo === "problema" && Boolean(proyecto) && proyecto === inicial.proyecto && Boolean(inicial.error);
}

// The chosen project for a problem, else the first of the list, else none.
export function proyecto_del_informe({ tipo, proyecto }, proyectos) {
  if (tipo === "problema" && proyecto) return proyecto;
  return proyectos[0]?.dir ?? null;
}

// The version line, the error line when it applies, the engine's text ("(motor no disponible)"
// when it could not be had), cut to its first 300,000 characters.
export function armar_informe({ version, idioma, error, texto }) {
  const lineas = [`Quelmora ${version} · ${idioma}`];
  if (error) lineas.push(`Error: ${error}`);
  lineas.push(texto ?? "(motor no disponible)");
  return lineas.join("\n").slice(0, LARGO_INFORME);
}

// What goes to the service; `proyecto` (a name) only for a problem about a chosen project.
export function campos_de_envio({ tipo, version, idioma, mensaje, sobreError, nombreProyecto, informe, correo }) {
  const texto = mensaje.trim() + (sobreError ? `\n\n${sobreError}` : "");
  return {
    tipo, version, idioma, mensaje: texto,
    ...(tipo === "problema" && nombreProyecto ? { proyecto: nombreProyecto } : {}),
    informe, correo,
  };
}

// A mailto link whose query parameters are encoded with spaces as %20, never "+".
export function enlace_correo(direccion, asunto, cuerpo) {
  const q = new URLSearchParams({ subject: asunto, body: cuerpo }).toString().replaceAll("+", "%20");
  return `mailto:${direccion}?${q}`;
}

// What a mail client takes in a link's body: the last characters of the report.
export const LARGO_COLA_CORREO = 1500;

// The mail's body: the user's words, the error the request is about, and the report's tail
// (the engine's report ends with the project's latest log).
export function cuerpo_correo({ mensaje = "", sobreError = null, informe = null }) {
  const partes = [mensaje.trim()];
  if (sobreError) partes.push(sobreError);
  if (informe) partes.push(informe.length > LARGO_COLA_CORREO ? `…${informe.slice(-LARGO_COLA_CORREO)}` : informe);
  return partes.filter(Boolean).join("\n\n");
}
