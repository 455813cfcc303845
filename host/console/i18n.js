// The console's own texts in the component's three languages. Texts of the component itself
// (its messages, the names in the database) come from the server as they are.
const MESSAGES = {
  CHS: {
    title: '社保导入控制台', skip: '跳到内容',
    navImport: '导入预览', navSchemes: '过滤方案', navLists: '基础资料', navStatements: '工资语句',
    language: '语言', source: '数据源', signOut: '退出',
    signInTitle: '登录', signInToken: '访问令牌', signInButton: '登录',
    signInHelp: '请输入服务器管理员给您的访问令牌。令牌只保存在此浏览器标签页中。',
    signInRefused: '登录被拒绝：',
    importType: '导入类型', type1: '1 — 每个职员一行', type2: '2 — 每个职员和险种一行',
    type3: '3 — 每个职员、险种和项目一行', year: '年度', period: '期间', show: '显示',
    download: '下载 CSV', loading: '正在读取…', employees: '职员人数', rows: '行',
    totals: '合计', byType: '按险种合计', byItem: '按项目合计', all: '全部',
    income: '收入', outcome: '支出', inOut: '收入 − 支出', group: '分组',
    name: '姓名', search: '搜索', columns: '列',
    rowCount: (shown, all) => `显示 ${shown} 行，共 ${all} 行`,
    chart: '按险种的收入与支出', noData: '没有数据。',
    schemesFor: '导入类型', anyType: '全部类型', schemeList: '方案', entries: '方案内容',
    key: '键', value: '值', addRow: '添加一行', removeRow: '删除此行', schemeName: '方案名称',
    save: '保存', delete: '删除', confirmDelete: (n) => `删除方案“${n}”？`, yes: '删除', no: '取消',
    saved: (n) => `已保存方案“${n}”。`, deleted: (n) => `已删除方案“${n}”。`,
    notSaved: '账套设置服务没有保存该方案。', notDeleted: '账套设置服务没有删除该方案。',
    noSchemes: '没有方案。', newScheme: '新方案',
    listTypes: '险种', listItems: '险种项目', listPayItems: '工资项目', insType: '险种',
    builder: '语句', builderTaxEmp: '纳税数据职员', builderTaxEmpSorted: '纳税数据职员（排序）',
    builderPayEmp: '工资职员', builderPayData: '工资数据', payClass: '工资类别', filter: '过滤方案',
    noFilter: '（无）', rowLimit: '最多行数', showStatement: '显示语句', run: '运行',
    copy: '复制', copied: '已复制。', asSent: '按发送的原样显示', statement: '语句', result: '结果',
    resultCount: (shown, all) => `${all} 行，显示前 ${shown} 行`, rowDetail: '行详情',
    rowHint: '点击一行（或按 Enter）竖向查看该行。', close: '关闭',
    failed: '失败：',
  },
  CHT: {
    title: '社保匯入控制台', skip: '跳到內容',
    navImport: '匯入預覽', navSchemes: '過濾方案', navLists: '基礎資料', navStatements: '薪資語句',
    language: '語言', source: '資料來源', signOut: '登出',
    signInTitle: '登入', signInToken: '存取權杖', signInButton: '登入',
    signInHelp: '請輸入伺服器管理員給您的存取權杖。權杖只保存在此瀏覽器分頁中。',
    signInRefused: '登入被拒絕：',
    importType: '匯入類型', type1: '1 — 每位職員一列', type2: '2 — 每位職員和險種一列',
    type3: '3 — 每位職員、險種和項目一列', year: '年度', period: '期間', show: '顯示',
    download: '下載 CSV', loading: '正在讀取…', employees: '職員人數', rows: '列',
    totals: '合計', byType: '按險種合計', byItem: '按項目合計', all: '全部',
    income: '收入', outcome: '支出', inOut: '收入 − 支出', group: '分組',
    name: '姓名', search: '搜尋', columns: '欄',
    rowCount: (shown, all) => `顯示 ${shown} 列，共 ${all} 列`,
    chart: '按險種的收入與支出', noData: '沒有資料。',
    schemesFor: '匯入類型', anyType: '全部類型', schemeList: '方案', entries: '方案內容',
    key: '鍵', value: '值', addRow: '新增一列', removeRow: '刪除此列', schemeName: '方案名稱',
    save: '儲存', delete: '刪除', confirmDelete: (n) => `刪除方案「${n}」？`, yes: '刪除', no: '取消',
    saved: (n) => `已儲存方案「${n}」。`, deleted: (n) => `已刪除方案「${n}」。`,
    notSaved: '帳套設定服務沒有儲存該方案。', notDeleted: '帳套設定服務沒有刪除該方案。',
    noSchemes: '沒有方案。', newScheme: '新方案',
    listTypes: '險種', listItems: '險種項目', listPayItems: '薪資項目', insType: '險種',
    builder: '語句', builderTaxEmp: '納稅資料職員', builderTaxEmpSorted: '納稅資料職員（排序）',
    builderPayEmp: '薪資職員', builderPayData: '薪資資料', payClass: '薪資類別', filter: '過濾方案',
    noFilter: '（無）', rowLimit: '最多列數', showStatement: '顯示語句', run: '執行',
    copy: '複製', copied: '已複製。', asSent: '按傳送的原樣顯示', statement: '語句', result: '結果',
    resultCount: (shown, all) => `${all} 列，顯示前 ${shown} 列`, rowDetail: '列詳情',
    rowHint: '點選一列（或按 Enter）直向檢視該列。', close: '關閉',
    failed: '失敗：',
  },
  EN: {
    title: 'Social-insurance import console', skip: 'Skip to content',
    navImport: 'Import preview', navSchemes: 'Filter schemes', navLists: 'Look-up lists',
    navStatements: 'Payroll statements',
    language: 'Language', source: 'Data source', signOut: 'Sign out',
    signInTitle: 'Sign in', signInToken: 'Access token', signInButton: 'Sign in',
    signInHelp: 'Enter the access token your server administrator gave you. It is kept in this browser tab only.',
    signInRefused: 'Sign-in refused: ',
    importType: 'Import type', type1: '1 — one row per employee', type2: '2 — per employee and insurance type',
    type3: '3 — per employee, type and item', year: 'Year', period: 'Period', show: 'Show',
    download: 'Download CSV', loading: 'Loading…', employees: 'Employees', rows: 'Rows',
    totals: 'Totals', byType: 'Totals per insurance type', byItem: 'Totals per item', all: 'All',
    income: 'Income', outcome: 'Outcome', inOut: 'Income − outcome', group: 'Group',
    name: 'Name', search: 'Search', columns: 'Columns',
    rowCount: (shown, all) => `${shown} of ${all} rows`,
    chart: 'Income and outcome per insurance type', noData: 'No data.',
    schemesFor: 'Import type', anyType: 'All types', schemeList: 'Schemes', entries: 'Entries',
    key: 'Key', value: 'Value', addRow: 'Add a row', removeRow: 'Remove this row', schemeName: 'Scheme name',
    save: 'Save', delete: 'Delete', confirmDelete: (n) => `Delete the scheme “${n}”?`, yes: 'Delete', no: 'Cancel',
    saved: (n) => `Saved the scheme “${n}”.`, deleted: (n) => `Deleted the scheme “${n}”.`,
    notSaved: 'The ledger-setup service did not save the scheme.',
    notDeleted: 'The ledger-setup service did not delete the scheme.',
    noSchemes: 'No schemes.', newScheme: 'New scheme',
    listTypes: 'Insurance types', listItems: 'Items of a type', listPayItems: 'Payroll items', insType: 'Insurance type',
    builder: 'Statement', builderTaxEmp: 'Tax data employees', builderTaxEmpSorted: 'Tax data employees, sorted',
    builderPayEmp: 'Payroll employees', builderPayData: 'Payroll data', payClass: 'Payroll class', filter: 'Saved filter',
    noFilter: '(none)', rowLimit: 'Row limit', showStatement: 'Show statement', run: 'Run',
    copy: 'Copy', copied: 'Copied.', asSent: 'As sent', statement: 'Statement', result: 'Result',
    resultCount: (shown, all) => `${all} rows, the first ${shown} shown`, rowDetail: 'Row',
    rowHint: 'Click a row (or press Enter on it) to read it vertically.', close: 'Close',
    failed: 'Failed: ',
  },
};

export const LANGUAGES = [['CHS', '简体中文'], ['CHT', '繁體中文'], ['EN', 'English']];

// The language: the one chosen in this browser, else the browser's own.
function pick() {
  const saved = localStorage.getItem('orvpains.lang');
  if (saved && MESSAGES[saved]) return saved;
  for (const l of navigator.languages || [navigator.language || 'en']) {
    const tag = l.toLowerCase();
    if (/^zh-(tw|hk|mo)|^zh-hant/.test(tag)) return 'CHT';
    if (tag.startsWith('zh')) return 'CHS';
    if (tag.startsWith('en')) return 'EN';
  }
  return 'EN';
}

let current = pick();

export function lang() { return current; }

export function setLang(code) {
  if (!MESSAGES[code]) return;
  current = code;
  localStorage.setItem('orvpains.lang', code);
}

export function htmlLang() {
  return { CHS: 'zh-Hans', CHT: 'zh-Hant', EN: 'en' }[current];
}

export function t(key, ...args) {
  const m = MESSAGES[current][key] ?? MESSAGES.EN[key] ?? key;
  return typeof m === 'function' ? m(...args) : m;
}

// Amounts with two decimals at least (more when the value has them), no grouping, so that
// they read back as the same number.
export function formatNumber(v) {
  if (typeof v !== 'number') return String(v);
  const s = String(v);
  if (!Number.isFinite(v) || /e/i.test(s)) return s;
  const dot = s.indexOf('.');
  if (dot < 0) return `${s}.00`;
  return s.length - dot - 1 < 2 ? `${s}0` : s;
}

export function formatTotal(v) {
  return (Math.round(v * 100) / 100).toFixed(2);
}
