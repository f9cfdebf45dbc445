// The import code of the menu script, plain Lua 5.1 as Resolve runs it: connect, refuse an order
// that is already in the project or whose frame rate does not suit it, build the folder tree,
// import the files with their colours and start timecodes, the timelines without their files,
// open, save and mark.
#include "mandoval/mandoval.h"

namespace mandoval {

namespace {

// The body reads PEDIDO, LLAVE and CLAVE, which must be declared above it. `importar` returns
// before building folders when the order's mark is in Fusion's preferences or on a timeline, or
// when `motivo` gives a reason; that reason becomes the name of an empty folder in the Media Pool,
// added once. Only a project without timelines has its settings changed. With timelines present, a
// project at 25 refuses an order at 29.97, while a rate whose readings disagree counts as unknown
// and lets the import go on. The preferences mark is written last, and only if some timeline was
// imported.
const char* const CUERPO = R"LUA(
local function global(nombre)
  local ok, v = pcall(function() return _G[nombre] end)
  if ok then return v end
  return nil
end

local function conectar()
  local r = global("resolve")
  if r == nil then
    local R = global("Resolve")
    if type(R) == "function" then
      local ok, v = pcall(R)
      if ok then r = v end
    end
  end
  if r == nil then
    local b = global("bmd")
    if type(b) == "table" and b.scriptapp ~= nil then
      local ok, v = pcall(function() return b.scriptapp("Resolve") end)
      if ok then r = v end
    end
  end
  if r == nil then return nil, nil end
  local f = global("fusion")
  if f == nil then f = global("fu") end
  if f == nil then
    local ok, v = pcall(function() return r:Fusion() end)
    if ok then f = v end
  end
  return r, f
end

-- SetSetting first; SetSettings with the one key only when it was not taken.
local function ajustar(proyecto, clave, valor)
  local ok, v = pcall(function() return proyecto:SetSetting(clave, valor) end)
  if ok and v then return true end
  pcall(function()
    local t = {}
    t[clave] = valor
    proyecto:SetSettings(t)
  end)
  return false
end

local function num(v)
  local t = string.match(tostring(v), "^%s*([%d%.]+)")
  if t == nil then return nil end
  return tonumber(t)
end

local function cerca(a, b) return math.abs(a - b) < 0.01 end

local function con_df(x) return cerca(x, 29.97) or cerca(x, 59.94) end

local function velocidad(v, palabras, df)
  local x = num(v)
  if x == nil then return tostring(v) end
  local s = string.format("%.3f", x)
  s = string.gsub(s, "0+$", "")
  s = string.gsub(s, "%.$", "")
  s = string.gsub(s, "%.", function() return PEDIDO.aviso.coma end)
  if palabras and con_df(x) then
    if df then s = s .. PEDIDO.aviso.con_df else s = s .. PEDIDO.aviso.sin_df end
  end
  return s
end

local CONFIABLES = { 23.976, 24, 25, 29.97, 30, 47.952, 48, 50, 59.94, 60 }

local function confiable(x)
  for _, c in ipairs(CONFIABLES) do
    if cerca(x, c) then return true end
  end
  return false
end

local function leer(obj, clave)
  local ok, v = pcall(function() return obj:GetSetting(clave) end)
  if not ok or v == nil or v == "" then return nil end
  return v
end

-- The project's current rate (nil when not established) and drop frame (nil when undetermined).
local function actual(proyecto, n)
  local lecturas = {
    { proyecto, "timelineFrameRate", false },
    { proyecto, "timelinePlaybackFrameRate", false },
    { proyecto, "timelineDropFrameTimecode", true },
  }
  if n > 0 then
    local tl = proyecto:GetTimelineByIndex(1)
    if tl then
      table.insert(lecturas, { tl, "timelineFrameRate", false })
      table.insert(lecturas, { tl, "timelineDropFrameTimecode", true })
    end
  end
  local tasas, dfs = {}, {}
  for _, l in ipairs(lecturas) do
    local v = leer(l[1], l[2])
    if v ~= nil then
      if l[3] then
        table.insert(dfs, v == true or tostring(v) == "1")
      else
        local x = num(v)
        if x ~= nil then table.insert(tasas, x) end
        if type(v) == "string" and string.find(v, "DF", 1, true) then table.insert(dfs, true) end
      end
    end
  end
  local tasa = nil
  if #tasas > 0 then
    tasa = tasas[1]
    for _, x in ipairs(tasas) do
      if not confiable(x) or not cerca(x, tasas[1]) then tasa = nil end
    end
  end
  local df = nil
  if #dfs > 0 then
    df = dfs[1]
    for _, d in ipairs(dfs) do
      if d ~= dfs[1] then df = nil end
    end
  end
  return tasa, df
end

local function llenar(plantilla, a, b)
  local valores, i = { a, b }, 0
  return (string.gsub(plantilla, "%%s", function()
    i = i + 1
    return tostring(valores[i] or "")
  end))
end

local function motivo(proyecto, n, tomado)
  local pedido = num(PEDIDO.fps)
  local tasa, df = actual(proyecto, n)
  if n == 0 then
    if tomado then return nil end
    if tasa ~= nil and pedido ~= nil and cerca(tasa, pedido) then return nil end
    return llenar(PEDIDO.aviso.fijar, velocidad(PEDIDO.fps, false, PEDIDO.df))
  end
  if tasa == nil then return nil end
  local aplica = con_df(tasa)
  local distinto = pedido == nil or math.abs(tasa - pedido) >= 0.01
  if not distinto and aplica and df ~= nil and df ~= PEDIDO.df then distinto = true end
  if not distinto then return nil end
  return llenar(PEDIDO.aviso.distinto, velocidad(tasa, aplica and df ~= nil, df),
    velocidad(PEDIDO.fps, true, PEDIDO.df))
end

local function subcarpetas(carpeta)
  local l = carpeta:GetSubFolderList()
  if type(l) ~= "table" then return {} end
  return l
end

local function avisar(pool, texto)
  local raiz = pool:GetRootFolder()
  for _, c in ipairs(subcarpetas(raiz)) do
    if c:GetName() == texto then return end
  end
  pool:AddSubFolder(raiz, texto)
end

local function marcada(item)
  local ok, t = pcall(function() return item:GetThirdPartyMetadata() end)
  return ok and type(t) == "table" and t[CLAVE] == PEDIDO.id
end

local function marcar(item)
  local ok, v = pcall(function()
    local t = {}
    t[CLAVE] = PEDIDO.id
    return item:SetThirdPartyMetadata(t)
  end)
  if not (ok and v) then
    pcall(function() return item:SetThirdPartyMetadata(CLAVE, PEDIDO.id) end)
  end
end

local function libre(nombre, usados)
  if not usados[nombre] then return nombre end
  local k = 2
  while usados[nombre .. " v" .. k] do k = k + 1 end
  return nombre .. " v" .. k
end

local function importar(resolve, fusion)
  local pm = resolve:GetProjectManager()
  local proyecto = pm:GetCurrentProject()
  if not proyecto then proyecto = pm:CreateProject(PEDIDO.carpeta) end
  if not proyecto then return false end

  local marca = PEDIDO.id .. "@" .. tostring(proyecto:GetName())
  local guardadas = ""
  if fusion then
    local ok, v = pcall(function() return fusion:GetPrefs(LLAVE) end)
    if ok and type(v) == "string" then guardadas = v end
  end
  if string.find(guardadas, marca, 1, true) then return false end

  local n = tonumber(proyecto:GetTimelineCount()) or 0
  local usados = {}
  for i = 1, n do
    local tl = proyecto:GetTimelineByIndex(i)
    if tl then
      local item = tl:GetMediaPoolItem()
      if item and marcada(item) then return false end
      local nombre = tl:GetName()
      if nombre then usados[nombre] = true end
    end
  end

  local tomado = false
  if n == 0 then
    tomado = ajustar(proyecto, "timelineFrameRate", PEDIDO.fps)
    if PEDIDO.df then ajustar(proyecto, "timelineDropFrameTimecode", "1") end
    ajustar(proyecto, "timelineResolutionWidth", tostring(PEDIDO.ancho))
    ajustar(proyecto, "timelineResolutionHeight", tostring(PEDIDO.alto))
  end

  local pool = proyecto:GetMediaPool()
  local aviso = motivo(proyecto, n, tomado)
  if aviso then
    avisar(pool, aviso)
    return false
  end

  local raiz = pool:GetRootFolder()
  local nombres = {}
  for _, c in ipairs(subcarpetas(raiz)) do nombres[c:GetName()] = true end
  local base = pool:AddSubFolder(raiz, libre(PEDIDO.carpeta, nombres))
  local creadas = { base }
  local cola = {}

  local function armar(padre, nodo)
    local carpeta = pool:AddSubFolder(padre, nodo.nombre)
    table.insert(creadas, carpeta)
    if #nodo.archivos > 0 then
      pool:SetCurrentFolder(carpeta)
      local rutas, por_ruta = {}, {}
      for _, a in ipairs(nodo.archivos) do
        table.insert(rutas, a.ruta)
        if por_ruta[a.ruta] == nil then por_ruta[a.ruta] = a end
      end
      local items = pool:ImportMedia(rutas)
      if type(items) ~= "table" then items = {} end
      for _, item in ipairs(items) do
        local a = por_ruta[item:GetClipProperty("File Path")]
        if a then
          if a.color then item:SetClipColor(a.color) end
          if a.tc then pcall(function() item:SetClipProperty("Start TC", a.tc) end) end
        end
      end
    end
    for _, h in ipairs(nodo.carpetas) do armar(carpeta, h) end
    for _, l in ipairs(nodo.lineas) do table.insert(cola, { linea = l, carpeta = carpeta }) end
  end
  for _, nodo in ipairs(PEDIDO.carpetas) do armar(base, nodo) end

  local abrir = nil
  local importadas = 0
  for _, q in ipairs(cola) do
    pool:SetCurrentFolder(q.carpeta)
    local nombre = libre(q.linea.nombre, usados)
    usados[nombre] = true
    local tl = pool:ImportTimelineFromFile(q.linea.xml,
      { timelineName = nombre, importSourceClips = false, sourceClipsFolders = creadas })
    if not tl then tl = pool:ImportTimelineFromFile(q.linea.xml, { timelineName = nombre }) end
    if tl then
      importadas = importadas + 1
      local ok, item = pcall(function() return tl:GetMediaPoolItem() end)
      if ok and item then marcar(item) end
      if abrir == nil or q.linea.nombre == PEDIDO.abrir then abrir = tl end
    end
  end

  if n == 0 and PEDIDO.df then
    pcall(function() return proyecto:SetSetting("timelineDropFrameTimecode", "1") end)
  end
  if abrir then proyecto:SetCurrentTimeline(abrir) end
  pcall(function() resolve:OpenPage("edit") end)
  pcall(function() pm:SaveProject() end)

  if fusion and importadas > 0 then
    fusion:SetPrefs(LLAVE, string.sub(marca .. ";" .. guardadas, 1, 4000))
    fusion:SavePrefs()
  end
  return importadas > 0
end

local resolve_app, fusion_app = conectar()
if resolve_app then importar(resolve_app, fusion_app) end
)LUA";

}  // namespace

// Text shared by all callers, assembled on the first call and valid until the program ends. It
// does not declare PEDIDO: whoever composes the whole script has to put that local before this
// text, because a Lua function sees only the locals declared above it and would otherwise look up
// a global and find nil.
const std::string& IMPORTAR_LUA() {
  // The two locals come first for the same reason, and pass through `_lua` so that they are valid
  // Lua literals. LLAVE names the preference holding the imported marks, each as order id, "@" and
  // project name, newest first and cut at 4000 characters; the project name in the mark lets one
  // order enter two projects. CLAVE is the metadata key that carries the order id on each imported
  // timeline. Taking both from the header's constants keeps the script and the C++ side on the
  // same names.
  static const std::string t = "local LLAVE = " + _lua(Json(LLAVE)) + "\nlocal CLAVE = " + _lua(Json(CLAVE)) + "\n" + CUERPO;
  return t;
}

}  // namespace mandoval
